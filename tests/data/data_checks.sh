#!/usr/bin/env bash
# Checks that an installed Orvan lands where a Linux desktop looks for it, and that
# the Debian package carries the same files.
#   data_checks.sh CHECK BUILD_DIR WORK_DIR
# The tools come from the environment (CMAKE, CPACK, XMLLINT, ...), set by CTest.
set -uo pipefail

check="$1"
build="$2"
work="$3"
prefix=/usr
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

need_tool() {
  local name="$1" path="${!1:-}"
  if [ -z "$path" ] || [ ! -x "$path" ]; then
    echo "FAIL: tool $name not found ('$path'); run scripts/deps.sh and reconfigure" >&2
    exit 1
  fi
}

# Every file a desktop installation must hold, relative to DESTDIR.
expected_files=(
  usr/bin/orvan
  usr/bin/orvan-cli
  usr/lib/udev/rules.d/70-orvan.rules
  usr/share/applications/orvan.desktop
  usr/share/bash-completion/completions/orvan-cli
  usr/share/icons/hicolor/scalable/apps/orvan.svg
  usr/share/man/man1/orvan-cli.1.gz
  usr/share/man/man1/orvan.1.gz
  usr/share/metainfo/org.example.orvan.metainfo.xml
  usr/share/mime/packages/orvan.xml
  usr/share/orvan/sim-car.json
)

# The user manual: its page, its style sheet and every picture of the source tree's manual.
manual_dir=usr/share/doc/orvan/manual
source_manual="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../docs/manual" && pwd)"
expected_files+=("$manual_dir/index.html" "$manual_dir/manual.css")
for image in "$source_manual"/images/*.png; do
  [ -f "$image" ] && expected_files+=("$manual_dir/images/$(basename "$image")")
done

# The value of KEY in the desktop entry's [Desktop Entry] group.
desktop_value() {
  awk -F= -v key="$1" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }
  ' "$2"
}

check_install() {
  need_tool CMAKE
  rm -rf "$work"
  if ! DESTDIR="$work" "$CMAKE" --install "$build" --prefix "$prefix" >"$work.log" 2>&1; then
    cat "$work.log" >&2
    fail "cmake --install failed"
    return
  fi
  for f in "${expected_files[@]}"; do
    [ -f "$work/$f" ] || fail "missing $f"
    [ -s "$work/$f" ] || fail "empty $f"
  done
  # Nothing else: no static libraries, test programs or headers leak into the install.
  local actual expected
  actual="$(cd "$work" && find . -type f -printf '%P\n' | sort)"
  expected="$(printf '%s\n' "${expected_files[@]}" | sort)"
  if [ "$actual" != "$expected" ]; then
    fail "installed files differ from the expected set:"
    diff <(echo "$expected") <(echo "$actual") >&2
  fi
  for program in orvan orvan-cli; do
    local path="$work$prefix/bin/$program"
    [ -x "$path" ] || { fail "$program is not executable"; continue; }
    # --help must work with no display and no device: it is what the manual page documents.
    if ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$path" --help >"$work.help" 2>&1; then
      fail "$program --help failed: $(cat "$work.help")"
    elif ! grep -q "^Usage: $program " "$work.help"; then
      fail "$program --help printed no usage line for $program"
    fi
  done
  # Data files are installed readable by everyone and writable by no one but root.
  for f in "${expected_files[@]}"; do
    case "$f" in usr/bin/*) continue ;; esac
    local mode
    mode="$(stat -c %a "$work/$f")"
    [ "$mode" = 644 ] || fail "$f has mode $mode, expected 644"
  done
  check_installed_manual
  rm -f "$work.log" "$work.help"
}

# The installed manual is whole: every picture and style sheet its page uses was installed
# with it. Its folder is where the window's Help > Manual looks for it, relative to
# usr/bin: ../share/doc/orvan/manual.
check_installed_manual() {
  local page="$work/$manual_dir/index.html" target
  [ -f "$page" ] || { fail "the manual is not installed at /$manual_dir"; return; }
  grep -q '<title>' "$page" || fail "the installed manual has no title"
  while read -r target; do
    [ -f "$work/$manual_dir/$target" ] || fail "the manual uses $target, which is not installed"
  done < <(grep -oE '(src|href)="[^"#:]+"' "$page" | sed -E 's/^(src|href)="//; s/"$//' | sort -u)
  local images
  images="$(grep -oE 'src="images/[^"]+\.png"' "$page" | sort -u | wc -l)"
  [ "$images" -gt 0 ] || fail "the installed manual shows no pictures"
}

check_desktop_entry() {
  need_tool DESKTOP_FILE_VALIDATE
  local entry="$work$prefix/share/applications/orvan.desktop" output
  output="$("$DESKTOP_FILE_VALIDATE" "$entry" 2>&1)" || fail "desktop-file-validate: $output"
  if grep -qE '(error|warning):' <<<"$output"; then
    fail "desktop-file-validate complained: $output"
  fi
  [ "$(desktop_value Type "$entry")" = Application ] || fail "Type is not Application"
  [ "$(desktop_value Name "$entry")" = Orvan ] || fail "Name is not Orvan"
  [ -n "$(desktop_value GenericName "$entry")" ] || fail "no GenericName"
  [ -n "$(desktop_value Comment "$entry")" ] || fail "no Comment"

  # Exec names a program this install provides and takes the opened file.
  local exec program
  exec="$(desktop_value Exec "$entry")"
  program="${exec%% *}"
  [ -x "$work$prefix/bin/$program" ] || fail "Exec program '$program' is not installed in bin"
  [[ " $exec " == *" %f "* ]] || fail "Exec '$exec' does not pass the opened file (%f)"

  # Icon names a themed icon that this install provides.
  local icon
  icon="$(desktop_value Icon "$entry")"
  [ -f "$work$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "Icon '$icon' has no scalable icon in the hicolor theme"

  local categories
  categories=";$(desktop_value Categories "$entry")"
  for category in Audio Settings; do
    [[ "$categories" == *";$category;"* ]] || fail "Categories lack $category"
  done

  # Every MIME type the entry opens is defined by the installed MIME package.
  local types mime="$work$prefix/share/mime/packages/orvan.xml"
  IFS=';' read -ra types <<<"$(desktop_value MimeType "$entry")"
  [ "${#types[@]}" -gt 0 ] || fail "no MimeType"
  for type in "${types[@]}"; do
    [ -z "$type" ] && continue
    grep -q "type=\"$type\"" "$mime" || fail "MimeType $type is not defined in orvan.xml"
  done
  [[ ";$(desktop_value MimeType "$entry")" == *";application/x-zov;"* ]] ||
    fail "MimeType lacks application/x-zov"
}

check_mime_and_icon() {
  need_tool XMLLINT
  need_tool UPDATE_MIME_DATABASE
  local share="$work$prefix/share"
  local mime="$share/mime/packages/orvan.xml" icon="$share/icons/hicolor/scalable/apps/orvan.svg"
  "$XMLLINT" --noout "$mime" || fail "orvan.xml is not well-formed"
  "$XMLLINT" --noout "$icon" || fail "orvan.svg is not well-formed"

  local glob comment
  glob="$("$XMLLINT" --xpath "string(//*[local-name()='mime-type'][@type='application/x-zov']/*[local-name()='glob']/@pattern)" "$mime")"
  [ "$glob" = "*.zov" ] || fail "application/x-zov has glob '$glob', expected *.zov"
  comment="$("$XMLLINT" --xpath "string(//*[local-name()='mime-type'][@type='application/x-zov']/*[local-name()='comment'])" "$mime")"
  [ -n "$comment" ] || fail "application/x-zov has no comment"

  # The database compiler is the real judge of the package; it must accept it
  # and then map a .zov file name to our type.
  # The compiler notes a database outside the XDG data dirs, so it gets one of its own.
  local data="$work.xdg" db="$work.xdg/mime"
  rm -rf "$data" && mkdir -p "$db/packages" && cp "$mime" "$db/packages/"
  local output
  output="$(XDG_DATA_HOME="$data" "$UPDATE_MIME_DATABASE" "$db" 2>&1)" ||
    fail "update-mime-database failed: $output"
  [ -z "$output" ] || fail "update-mime-database complained: $output"
  grep -qx 'application/x-zov:\*\.zov' "$db/globs" || fail "compiled globs do not map *.zov"
  rm -rf "$data"

  local root viewbox
  root="$("$XMLLINT" --xpath "concat(local-name(/*), ' ', namespace-uri(/*))" "$icon")"
  [ "$root" = "svg http://www.w3.org/2000/svg" ] || fail "icon root is '$root', not an SVG element"
  viewbox="$("$XMLLINT" --xpath "string(/*/@viewBox)" "$icon")"
  # A scalable app icon is square.
  read -r _ _ vw vh <<<"$viewbox"
  [ -n "$viewbox" ] && [ "$vw" = "$vh" ] || fail "icon viewBox '$viewbox' is not square"
}

check_udev_rule() {
  local rule="$work$prefix/lib/udev/rules.d/70-orvan.rules"
  # uaccess tags are turned into ACLs by 73-seat-late.rules, so ours must sort first.
  [[ "70-orvan.rules" < "73-seat-late.rules" ]] || fail "rule file sorts after 73-seat-late.rules"
  local vendor
  for vendor in 4348 1a86; do
    local line
    line="$(grep -v '^#' "$rule" | grep "ATTR{idVendor}==\"$vendor\"")"
    [ "$(grep -c . <<<"$line")" = 1 ] || { fail "expected one rule for vendor $vendor"; continue; }
    for part in 'SUBSYSTEM=="usb"' 'ENV{DEVTYPE}=="usb_device"' 'ATTR{idProduct}=="5537"' \
      'TAG+="uaccess"'; do
      [[ "$line" == *"$part"* ]] || fail "rule for vendor $vendor lacks $part"
    done
  done
  # Never world-writable: no MODE at all is needed with uaccess, and any MODE that
  # would let "other" write is refused outright.
  if grep -v '^#' "$rule" | grep -qE 'MODE[:+]?="?[0-7]?[0-7][0-7][2367]'; then
    fail "rule makes the device world-writable"
  fi
  grep -q '0666' "$rule" && fail "rule mentions 0666"
  # Every rule line is a complete key list: a stray character breaks the whole file.
  local bad
  bad="$(grep -vE '^(#.*)?$' "$rule" | grep -vE '^([A-Z]+(\{[A-Za-z_]+\})?(==|\+=|=)"[^"]*"(, )?)+$')"
  [ -z "$bad" ] || fail "malformed rule line: $bad"
}

check_man_pages() {
  need_tool GROFF
  local page
  for page in orvan orvan-cli; do
    local file="$work$prefix/share/man/man1/$page.1.gz"
    gzip -t "$file" || { fail "$page.1.gz is not valid gzip"; continue; }
    local text warnings
    warnings="$(zcat "$file" | "$GROFF" -man -ww -z 2>&1)"
    [ -z "$warnings" ] || fail "$page.1: groff warnings: $warnings"
    text="$(zcat "$file" | "$GROFF" -man -Tutf8 -P-cbou 2>/dev/null)"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -qE "^ *$page - " <<<"$text" || fail "$page.1 NAME line does not start with '$page -'"
    grep -q "^SYNOPSIS" <<<"$text" || fail "$page.1 has no SYNOPSIS section"
    # Every option the program's own help lists is documented in its page.
    local option
    while read -r option; do
      grep -qF -- "$option" <<<"$text" || fail "$page.1 does not document $option"
    done < <("$work$prefix/bin/$page" --help 2>/dev/null | grep -oE '(^|[ [])--[a-z][a-z-]+' |
      tr -d ' [' | sort -u)
  done
  # orvan-cli's page covers every command its help lists.
  local cli_text command
  cli_text="$(zcat "$work$prefix/share/man/man1/orvan-cli.1.gz" | "$GROFF" -man -Tutf8 -P-cbou 2>/dev/null)"
  local commands
  commands="$(cli_commands)"
  # An empty list would let every page pass; the help's layout must have changed.
  [ "$(wc -w <<<"$commands")" -ge 5 ] || fail "no command list found in orvan-cli --help"
  while read -r command; do
    [ -n "$command" ] || continue
    grep -qE "^ +$command( |$)" <<<"$cli_text" || fail "orvan-cli.1 does not document command '$command'"
  done <<<"$commands"
}

# The command words from orvan-cli's help (indented lines of the command list).
cli_commands() {
  "$work$prefix/bin/orvan-cli" --help 2>/dev/null |
    awk '/^(Sub)?[Cc]ommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' |
    sort -u
}

# The software-centre entry: valid for the AppStream tools, for this release, launching the
# installed menu entry, showing a picture the manual has, and rated.
check_metainfo() {
  need_tool APPSTREAMCLI
  need_tool XMLLINT
  local metainfo="$work$prefix/share/metainfo/org.example.orvan.metainfo.xml" output
  output="$("$APPSTREAMCLI" validate --no-net "$metainfo" 2>&1)" ||
    fail "appstreamcli validate --no-net: $output"
  local id launchable release image rating
  id="$("$XMLLINT" --xpath 'string(/component/id)' "$metainfo")"
  [ "$id.metainfo.xml" = "$(basename "$metainfo")" ] || fail "file name does not match id '$id'"
  launchable="$("$XMLLINT" --xpath 'string(/component/launchable[@type="desktop-id"])' "$metainfo")"
  [ -f "$work$prefix/share/applications/$launchable" ] ||
    fail "launchable '$launchable' is not an installed desktop entry"
  release="$("$XMLLINT" --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")"
  [ "$release" = "$ORVAN_VERSION" ] || fail "newest release is '$release', expected $ORVAN_VERSION"
  image="$("$XMLLINT" --xpath 'string(/component/screenshots/screenshot[@type="default"]/image)' "$metainfo")"
  [ -f "$source_manual/images/$(basename "$image")" ] ||
    fail "screenshot '$image' is not one of the manual's pictures"
  rating="$("$XMLLINT" --xpath 'string(/component/content_rating/@type)' "$metainfo")"
  [[ "$rating" == oars-* ]] || fail "no OARS content rating"
  # The completion script is installed under the command's name and reads as bash.
  bash -n "$work$prefix/share/bash-completion/completions/orvan-cli" ||
    fail "the bash completion does not parse"
}

check_deb_package() {
  need_tool CPACK
  need_tool DPKG_DEB
  rm -rf "$work" && mkdir -p "$work"
  if ! (cd "$build" && "$CPACK" -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    return
  fi
  local debs=("$work"/*.deb)
  [ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { fail "expected one .deb, got: ${debs[*]}"; return; }
  local deb="${debs[0]}" info
  info="$("$DPKG_DEB" -I "$deb")" || { fail "dpkg-deb -I failed"; return; }
  echo "$info"
  field() { sed -n "s/^ $1: //p" <<<"$info"; }
  [ "$(field Package)" = orvan ] || fail "Package is '$(field Package)', expected orvan"
  [ "$(field Version)" = "$ORVAN_VERSION" ] || fail "Version is '$(field Version)', expected $ORVAN_VERSION"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
  # Depends comes from the libraries the programs link, so these must be there.
  local depends
  depends="$(field Depends)"
  for library in libc6 libusb-1.0-0 libpipewire-0.3-0 libqt6widgets6; do
    [[ "$depends" == *"$library "* || "$depends" == *"$library," || "$depends" == *"$library" ]] ||
      fail "Depends lacks $library: $depends"
  done
  local contents f
  contents="$("$DPKG_DEB" -c "$deb" | awk '{ print $NF }')"
  for f in "${expected_files[@]}"; do
    grep -qx "./$f" <<<"$contents" || fail "package lacks /$f"
  done
  # Debian ships programs without their debugging symbols.
  local extracted="$work/root"
  "$DPKG_DEB" -x "$deb" "$extracted"
  for f in orvan orvan-cli; do
    if readelf -S "$extracted/usr/bin/$f" | grep -q '\.debug_info'; then
      fail "usr/bin/$f in the package is not stripped"
    fi
  done
}

case "$check" in
  install) check_install ;;
  DesktopEntry) check_desktop_entry ;;
  MimeAndIcon) check_mime_and_icon ;;
  UdevRule) check_udev_rule ;;
  ManPages) check_man_pages ;;
  Metainfo) check_metainfo ;;
  DebPackage) check_deb_package ;;
  *) echo "unknown check '$check'" >&2; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$check: all checks passed"
