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
# The program's id on the desktop, which names the menu entry, the icon and the
# software-centre entry (ORVAN_APP_ID in the top CMakeLists.txt).
app_id="${ORVAN_APP_ID:?ORVAN_APP_ID is not set (CTest sets it)}"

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
  "usr/share/applications/$app_id.desktop"
  usr/share/bash-completion/completions/orvan-cli
  usr/share/doc/orvan/copyright
  usr/share/doc-base/orvan.orvan-manual
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/orvan-cli.1.gz
  usr/share/man/man1/orvan.1.gz
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/mime/packages/orvan.xml
  usr/share/orvan/sim-car.json
)

# The user manual: its page, its style sheet and every picture of the source tree's manual.
manual_dir=usr/share/orvan/manual
# Where Debian's documentation tools look: a relative link to the manual.
manual_link=usr/share/doc/orvan/manual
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
# usr/bin: ../share/orvan/manual. /usr/share/doc/orvan/manual leads there by a relative
# link, and doc-base registers the page by that way.
check_installed_manual() {
  if [ ! -L "$work/$manual_link" ]; then
    fail "/$manual_link is not a link to the manual"
  else
    local target
    target="$(readlink "$work/$manual_link")"
    [[ "$target" != /* ]] || fail "/$manual_link links to the absolute $target (a package wants it relative)"
    [ "$(cd "$work/$manual_link" 2>/dev/null && pwd -P)" = "$(cd "$work/$manual_dir" && pwd -P)" ] ||
      fail "/$manual_link leads to '$target', not to /$manual_dir"
  fi
  check_doc_base "$work/usr/share/doc-base/orvan.orvan-manual"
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

# The doc-base entry: its fields, a section doc-base knows, and an index and files that
# the install holds, by the way under /usr/share/doc that doc-base wants.
check_doc_base() {
  local entry="$1"
  [ -f "$entry" ] || { fail "no doc-base entry /usr/share/doc-base/$(basename "$entry")"; return; }
  local field
  for field in Document Title Section Format Index Files; do
    grep -qE "^$field: .+" "$entry" || fail "the doc-base entry has no $field"
  done
  grep -qx 'Document: orvan-manual' "$entry" || fail "the doc-base entry's Document is not orvan-manual"
  [ "$(basename "$entry")" = "orvan.orvan-manual" ] || fail "doc-base entry not named PACKAGE.DOCUMENT"
  # Two paragraphs: the document, then its HTML format.
  [ "$(grep -c '^$' "$entry")" = 1 ] || fail "the doc-base entry is not two paragraphs"
  grep -qx 'Format: HTML' "$entry" || fail "the doc-base entry's format is not HTML"
  local section sections=/usr/share/lintian/data/doc-base/sections
  section="$(sed -n 's/^Section: //p' "$entry")"
  if [ -f "$sections" ]; then
    grep -qxF "$section" "$sections" || fail "doc-base knows no section '$section'"
  fi
  local index files
  index="$(sed -n 's/^Index: //p' "$entry")"
  [[ "$index" == /usr/share/doc/orvan/* ]] || fail "doc-base Index $index is not under /usr/share/doc/orvan"
  [ -f "$work$index" ] || fail "doc-base Index $index is not installed"
  files="$(sed -n 's/^Files: //p' "$entry")"
  [[ "$files" == /usr/share/doc/orvan/* ]] || fail "doc-base Files $files is not under /usr/share/doc/orvan"
  compgen -G "$work$files" >/dev/null || fail "doc-base Files $files matches nothing installed"
}

check_desktop_entry() {
  export APP_ID_TEXT="$app_id"
  need_tool DESKTOP_FILE_VALIDATE
  local entry="$work$prefix/share/applications/$app_id.desktop" output
  output="$("$DESKTOP_FILE_VALIDATE" "$entry" 2>&1)" || fail "desktop-file-validate: $output"
  [ -z "$output" ] || echo "desktop-file-validate: $output"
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
  [ "$icon" = "$app_id" ] || fail "Icon '$icon' is not named by the program's id $app_id"

  # The window names this entry to the compositor (QGuiApplication::setDesktopFileName),
  # which is how a Wayland desktop ties the window to its menu entry and icon: the program
  # carries the entry's name, as the UTF-16 text of a QStringLiteral.
  perl -0777 -ne 'BEGIN { ($name) = map { join "", map { "$_\0" } split //, $_ } $ENV{APP_ID_TEXT} }
    exit(index($_, $name) >= 0 ? 0 : 1)' <"$work$prefix/bin/orvan" ||
    fail "usr/bin/orvan does not carry its desktop file name '$app_id'"
  # On X11 the desktop goes by the window's class instead.
  [ -n "$(desktop_value StartupWMClass "$entry")" ] || fail "no StartupWMClass for X11 desktops"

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
  local mime="$share/mime/packages/orvan.xml" icon="$share/icons/hicolor/scalable/apps/$app_id.svg"
  "$XMLLINT" --noout "$mime" || fail "orvan.xml is not well-formed"
  "$XMLLINT" --noout "$icon" || fail "$app_id.svg is not well-formed"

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
  local metainfo="$work$prefix/share/metainfo/$app_id.metainfo.xml" output
  output="$("$APPSTREAMCLI" validate --no-net "$metainfo" 2>&1)" ||
    fail "appstreamcli validate --no-net: $output"
  echo "appstreamcli validate --no-net: $output"
  grep -qE '^[EW]: ' <<<"$output" && fail "appstreamcli validate reports errors or warnings"
  local id launchable release image rating
  id="$("$XMLLINT" --xpath 'string(/component/id)' "$metainfo")"
  [ "$id.metainfo.xml" = "$(basename "$metainfo")" ] || fail "file name does not match id '$id'"
  [ "$id" = "$app_id" ] || fail "id '$id' is not the program's id $app_id"
  launchable="$("$XMLLINT" --xpath 'string(/component/launchable[@type="desktop-id"])' "$metainfo")"
  [ -f "$work$prefix/share/applications/$launchable" ] ||
    fail "launchable '$launchable' is not an installed desktop entry"
  [ "$launchable" = "$id.desktop" ] || fail "launchable '$launchable' is not named by the id"
  # A reverse domain name, and not one of the names set aside for examples.
  [[ "$id" =~ ^[a-z][a-z0-9]*(\.[A-Za-z_][A-Za-z0-9_]*){2,}$ ]] || fail "id '$id' is not a reverse domain name"
  [[ "$id" =~ ^(org|com|net)\.example\.|^(example|invalid|test|localhost)\. ]] &&
    fail "id '$id' is on a domain reserved for examples"
  check_metainfo_license "$metainfo"
  check_metainfo_urls "$metainfo"
  check_metainfo_modaliases "$metainfo"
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

# The licence software centres show is the one the copyright file gives the project.
check_metainfo_license() {
  local metainfo="$1" license copyright
  license="$("$XMLLINT" --xpath 'string(/component/project_license)' "$metainfo")"
  [ "$license" = "GPL-3.0-or-later" ] || fail "project_license is '$license', expected GPL-3.0-or-later"
  copyright="$(awk '/^Files: \*$/ { on = 1; next } on && /^License:/ { print $2; exit }' \
    "$work$prefix/share/doc/orvan/copyright")"
  [ "$copyright" = "GPL-3+" ] || fail "the copyright file gives the project '$copyright', not GPL-3+"
  [ -n "$("$XMLLINT" --xpath 'string(/component/metadata_license)' "$metainfo")" ] ||
    fail "no metadata_license"
}

# A home page and a place to report problems, on the web and not on a placeholder host.
check_metainfo_urls() {
  local metainfo="$1" kind url host
  for kind in homepage bugtracker; do
    url="$("$XMLLINT" --xpath "string(/component/url[@type='$kind'])" "$metainfo")"
    [[ "$url" =~ ^https://([^/]+)/ ]] || { fail "no https $kind URL ('$url')"; continue; }
    host="${BASH_REMATCH[1]}"
    [[ "$host" =~ (^|\.)(example\.(com|org|net)|example|invalid|test|localhost|local)$ ]] &&
      fail "$kind URL $url is on a placeholder host"
  done
  url="$("$XMLLINT" --xpath 'string(/component/screenshots/screenshot[@type="default"]/image)' "$metainfo")"
  [[ "$url" =~ ^https://([^/]+)/ ]] && ! [[ "${BASH_REMATCH[1]}" =~ (^|\.)example(\.(com|org|net))?$ ]] ||
    fail "the screenshot's address $url is a placeholder"
}

# The software centre offers the program for the USB interface it drives: one modalias
# for each vendor and product pair the udev rule grants access to, and no other.
check_metainfo_modaliases() {
  local metainfo="$1" rule="$work$prefix/lib/udev/rules.d/70-orvan.rules" expected actual
  expected="$(grep -v '^#' "$rule" | sed -nE 's/.*ATTR\{idVendor\}=="([0-9a-fA-F]{4})".*ATTR\{idProduct\}=="([0-9a-fA-F]{4})".*/\1 \2/p' |
    while read -r vendor product; do
      printf 'usb:v%sp%sd*\n' "${vendor^^}" "${product^^}"
    done | sort -u)"
  [ "$(wc -l <<<"$expected")" -ge 2 ] || fail "found only '$expected' in the udev rule"
  actual="$("$XMLLINT" --xpath '/component/provides/modalias/text()' "$metainfo" 2>/dev/null | sort -u)"
  [ "$actual" = "$expected" ] ||
    fail "modaliases '$(tr '\n' ' ' <<<"$actual")' differ from the udev rule's '$(tr '\n' ' ' <<<"$expected")'"
}

# The maintainer the package checks sign with; a real packager gives their own.
test_maintainer="Orvan package check <package-check@orvan.github.io>"

# Files only the package has, beside what the install puts in place.
package_only_files=(usr/share/doc/orvan/changelog.gz)

# package_deb DIR [cpack arguments...]: packages the build tree into DIR; the .deb's path
# on stdout, cpack's output in DIR/cpack.log.
package_deb() {
  local dir="$1"
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  if ! (cd "$build" && "$CPACK" -G DEB -B "$dir" "$@" >"$dir/cpack.log" 2>&1); then
    return 1
  fi
  local debs=("$dir"/*.deb)
  [ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || return 1
  echo "${debs[0]}"
}

# The one .deb the DebPackage check made in WORK_DIR.
made_deb() {
  local debs=("$work"/*.deb)
  if [ "${#debs[@]}" != 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: no package in $work (Data.DebPackage makes it)" >&2
    exit 1
  fi
  echo "${debs[0]}"
}

# The time of the source's last commit, which the package's files carry; empty outside a
# git checkout.
last_commit_time() {
  local source
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  git -C "$source" log -1 --format=%ct 2>/dev/null
}

# The package names of a Depends-style field, alternatives included, one a line.
field_packages() {
  tr ',|' '\n\n' <<<"$1" | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/^ +//; s/ +$//' | grep .
}

check_deb_package() {
  need_tool CPACK
  need_tool DPKG_DEB
  local deb
  if ! deb="$(package_deb "$work" -D CPACK_DEBIAN_PACKAGE_MAINTAINER="$test_maintainer")"; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    return
  fi
  local info
  info="$("$DPKG_DEB" -I "$deb")" || { fail "dpkg-deb -I failed"; return; }
  echo "$info"
  field() { sed -n "s/^ $1: //p" <<<"$info"; }
  [ "$(field Package)" = orvan ] || fail "Package is '$(field Package)', expected orvan"
  [ "$(field Version)" = "$ORVAN_VERSION" ] || fail "Version is '$(field Version)', expected $ORVAN_VERSION"
  [ "$(field Maintainer)" = "$test_maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
  # Depends comes from the libraries the programs link, so these must be there, and the
  # faces the window draws with, which no library brings (Data.DebFonts checks them
  # against the code).
  local depends recommends
  depends="$(field_packages "$(field Depends)")"
  for p in libc6 libusb-1.0-0 libpipewire-0.3-0 libqt6widgets6 fonts-dejavu-core fonts-liberation; do
    grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(field Depends)"
  done
  # Qt's Wayland platform is wanted, not needed: without it the window runs on XWayland.
  recommends="$(field_packages "$(field Recommends)")"
  grep -qx qt6-wayland <<<"$recommends" || fail "Recommends lacks qt6-wayland: '$(field Recommends)'"
  grep -qx qt6-wayland <<<"$depends" && fail "qt6-wayland is a dependency, not a recommendation"

  local contents f
  contents="$("$DPKG_DEB" -c "$deb" | awk '{ print $NF }')"
  for f in "${expected_files[@]}" "${package_only_files[@]}"; do
    grep -qx "./$f" <<<"$contents" || fail "package lacks /$f"
  done
  "$DPKG_DEB" -c "$deb" >"$work/contents"
  grep -qE "^l.* \./$manual_link -> \.\./\.\./orvan/manual\$" "$work/contents" ||
    fail "package lacks the link /$manual_link -> ../../orvan/manual"
  local extracted="$work/root"
  "$DPKG_DEB" -x "$deb" "$extracted"
  check_packaged_programs "$extracted"
  check_package_times "$deb"
  check_copyright "$extracted/usr/share/doc/orvan/copyright"
  check_changelog "$extracted/usr/share/doc/orvan/changelog.gz"
}

# The programs as packaged: stripped, built with Debian's hardening, and without the build
# tree's path.
check_packaged_programs() {
  local root="$1" f
  need_tool READELF
  for f in orvan orvan-cli; do
    local program="$root/usr/bin/$f"
    # Whole outputs first: grep -q stopping early would break the pipe under pipefail.
    local sections header segments dynamic
    sections="$("$READELF" -SW "$program")"
    header="$("$READELF" -h "$program")"
    segments="$("$READELF" -lW "$program")"
    dynamic="$("$READELF" -dW "$program")"
    # Debian ships programs without their debugging symbols.
    grep -q '\.debug_info' <<<"$sections" && fail "usr/bin/$f in the package is not stripped"
    grep -q 'Type: *DYN' <<<"$header" || fail "usr/bin/$f is not position-independent"
    # Relocations made read-only after start-up (-z relro), all bound at start-up (-z now).
    grep -q 'GNU_RELRO' <<<"$segments" || fail "usr/bin/$f has no read-only relocations"
    grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
      fail "usr/bin/$f is not bound at start-up (-z now)"
    # _FORTIFY_SOURCE turns checkable libc calls into their checking twins, and the stack
    # protector calls its failure handler.
    local symbols
    symbols="$("$READELF" --dyn-syms -W "$program")"
    grep -qE ' __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "usr/bin/$f calls no fortified libc function"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "usr/bin/$f has no stack protector"
    grep -qaF -- "$build" "$program" && fail "usr/bin/$f holds the build tree's path $build"
  done
}

# Every file and folder of the package, and its control archive, carry the time of the
# last commit (SOURCE_DATE_EPOCH), not the time it was packaged.
check_package_times() {
  local deb="$1" epoch expected
  epoch="$(last_commit_time)"
  [ -n "$epoch" ] || return 0
  expected="$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')"
  local other
  other="$("$DPKG_DEB" --fsys-tarfile "$deb" | TZ=UTC tar -tv | awk '{ print $4 " " $5 }' |
    grep -vxF "$expected" | sort -u)"
  [ -z "$other" ] || fail "package files dated $(tr '\n' ' ' <<<"$other")instead of $expected"
  other="$("$DPKG_DEB" --ctrl-tarfile "$deb" | TZ=UTC tar -tv | awk '{ print $4 " " $5 }' |
    grep -vxF "$expected" | sort -u)"
  [ -z "$other" ] || fail "control files dated $(tr '\n' ' ' <<<"$other")instead of $expected"
}

# The licence in Debian's machine-readable copyright format: every file of the project
# under GPL-3+, whose text the file gives or points to, and a stanza for each license it
# names.
check_copyright() {
  local file="$1"
  [ -f "$file" ] || { fail "no /usr/share/doc/orvan/copyright"; return; }
  head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright does not start with the DEP-5 Format line"
  grep -qx 'Upstream-Name: Orvan' "$file" || fail "copyright has no Upstream-Name: Orvan"
  local project
  project="$(awk '/^Files: \*$/ { on = 1; next } on && /^License:/ { print $2; exit } /^$/ { on = 0 }' "$file")"
  [ "$project" = "GPL-3+" ] || fail "the project's files are under '$project' in copyright, expected GPL-3+"
  local license
  while read -r license; do
    [ "$(grep -cxE "License: $(sed 's/[+.]/\\&/g' <<<"$license")" "$file")" -ge 2 ] ||
      fail "copyright names $license but has no stanza with its text"
  done < <(sed -n 's/^License: //p' "$file" | sort -u)
  grep -qF '/usr/share/common-licenses/GPL-3' "$file" || fail "copyright does not point to the GPL's text"
  # The project's own LICENSE is that text.
  local source
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  grep -q 'GNU GENERAL PUBLIC LICENSE' "$source/LICENSE" && grep -q 'Version 3, 29 June 2007' "$source/LICENSE" ||
    fail "LICENSE is not the GNU GPL version 3"
  # Every line of a stanza is a field or a continuation; a stray line breaks the format.
  local bad
  bad="$(grep -vnE '^([A-Z][A-Za-z-]*: .*| .*|)$' "$file")"
  [ -z "$bad" ] || fail "copyright lines that are neither field nor continuation: $bad"
}

# The changelog: gzip without name and time, in Debian's format, for this version, signed
# by the package's maintainer and dated with the last commit.
check_changelog() {
  local file="$1"
  need_tool DPKG_PARSECHANGELOG
  [ -f "$file" ] || { fail "no /usr/share/doc/orvan/changelog.gz"; return; }
  gzip -t "$file" || { fail "changelog.gz is not valid gzip"; return; }
  local header
  read -r -a header < <(od -An -tu1 -N10 "$file")
  # Byte 3 holds the flags (8: a file name follows), bytes 4-7 the time, byte 8 the level.
  [ $((header[3] & 8)) = 0 ] || fail "changelog.gz holds a file name (gzip without -n)"
  [ "${header[4]}${header[5]}${header[6]}${header[7]}" = 0000 ] || fail "changelog.gz holds a time (gzip without -n)"
  [ "${header[8]}" = 2 ] || fail "changelog.gz is not compressed with -9"
  local text="$work/changelog"
  zcat "$file" >"$text"
  local version maintainer timestamp
  version="$("$DPKG_PARSECHANGELOG" -l "$text" -S Version 2>&1)" || fail "dpkg-parsechangelog: $version"
  [ "$version" = "$ORVAN_VERSION" ] || fail "the changelog's version is '$version', expected $ORVAN_VERSION"
  maintainer="$("$DPKG_PARSECHANGELOG" -l "$text" -S Maintainer)"
  [ "$maintainer" = "$test_maintainer" ] || fail "the changelog is signed by '$maintainer'"
  timestamp="$("$DPKG_PARSECHANGELOG" -l "$text" -S Timestamp)"
  local epoch
  epoch="$(last_commit_time)"
  [ -z "$epoch" ] || [ "$timestamp" = "$epoch" ] ||
    fail "the changelog is dated $timestamp, the last commit $epoch"
  [ "$("$DPKG_PARSECHANGELOG" -l "$text" -S Source)" = orvan ] || fail "the changelog is not orvan's"
  rm -f "$text"
}

# cpack refuses a package nobody answers for, or whose maintainer has an address no mail
# reaches; with the build's maintainer left empty it takes DEBFULLNAME and DEBEMAIL.
check_deb_maintainer() {
  need_tool CPACK
  need_tool DPKG_DEB
  local refused
  for refused in "" "Orvan developers <orvan@localhost>" "Someone <someone@localhost>" \
    "Someone <someone@example.org>" "Someone <someone@orvan.invalid>" "someone@mail.org" \
    "Someone <someone@mailhost>"; do
    if env -u DEBEMAIL -u DEBFULLNAME bash -c "$(declare -f package_deb); build='$build' CPACK='$CPACK' \
      package_deb '$work' -D 'CPACK_DEBIAN_PACKAGE_MAINTAINER=$refused'" >/dev/null; then
      fail "cpack made a package with the maintainer '$refused'"
    elif ! grep -q 'ORVAN_PACKAGE_MAINTAINER' "$work/cpack.log"; then
      fail "the refusal of '$refused' does not say how to set the maintainer: $(cat "$work/cpack.log")"
    fi
    [ -z "$(find "$work" -name '*.deb')" ] || fail "a package was left behind for '$refused'"
  done
  local deb
  if ! deb="$(DEBFULLNAME="Orvan Packager" DEBEMAIL="packager@orvan.github.io" \
    package_deb "$work" -D CPACK_DEBIAN_PACKAGE_MAINTAINER=)"; then
    cat "$work/cpack.log" >&2
    fail "cpack failed with the maintainer in DEBFULLNAME and DEBEMAIL"
    return
  fi
  local maintainer
  maintainer="$("$DPKG_DEB" -f "$deb" Maintainer)"
  [ "$maintainer" = "Orvan Packager <packager@orvan.github.io>" ] ||
    fail "Maintainer is '$maintainer', not the one DEBFULLNAME and DEBEMAIL give"
  rm -rf "$work"
}

# lintian, Debian's package checker, finds no error in the package; what it still notes
# is printed for the log.
check_deb_lintian() {
  need_tool LINTIAN
  local deb output status=0
  deb="$(made_deb)"
  output="$("$LINTIAN" --display-info "$deb" 2>&1)" || status=$?
  echo "$output" | grep -v 'running with root privileges'
  grep -q '^E: ' <<<"$output" && fail "lintian reports errors"
  [ "$status" = 0 ] || fail "lintian exited with $status"
}

# On an X11 desktop the menu entry is tied to the window by its class: the staged program,
# on a virtual X display, maps a window whose WM_CLASS is the entry's StartupWMClass.
check_window_class() {
  need_tool XVFB_RUN
  need_tool XWININFO
  local entry="$work$prefix/share/applications/$app_id.desktop" wanted
  wanted="$(desktop_value StartupWMClass "$entry")"
  [ -n "$wanted" ] || { fail "no StartupWMClass in $app_id.desktop"; return; }
  local probe="$work.x11.sh" classes="$work.classes"
  cat >"$probe" <<'PROBE'
"$1" --simulate demo --virtual-time >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  # xwininfo -tree shows each window's WM_CLASS as ("instance" "class").
  found="$("$2" -root -tree | grep -oE '\("[^"]*" "[^"]*"\)' | sort -u)"
  [ -n "$found" ] && break
  sleep 0.1
done
echo "$found"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
PROBE
  # The search for a free display starts at a number of this run's own, so that another
  # test starting a virtual display at the same moment is not after the same one.
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$XVFB_RUN" -a -n $((200 + $$ % 500)) \
    bash "$probe" "$work$prefix/bin/orvan" "$XWININFO" >"$classes" 2>&1
  echo "window classes: $(tr '\n' ' ' <"$classes")"
  grep -qE '^\("[^"]*" "[^"]*"\)$' "$classes" || { fail "the program mapped no window: $(cat "$classes")"; return; }
  grep -qxF "(\"orvan\" \"$wanted\")" "$classes" ||
    fail "no window of class '$wanted' (StartupWMClass); the program's windows: $(tr '\n' ' ' <"$classes")"
  rm -f "$probe" "$classes"
}

# The font requests of the window's code, one a line, the families of each request
# tab-separated in the order asked, each line led by the file that makes it: every
# setFamily / setFamilies call and every QFont built from a family name in gui/.
font_requests() {
  local source
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  perl -0777 -ne '
    my $text = $_;
    $text =~ s{//[^\n]*}{}g;
    while ($text =~ /\b(?:setFamily|setFamilies|QFont)\s*\(\s*(\{[^{}]*\}|[^;]*?)\)\s*;/sg) {
      my @families = $1 =~ /"([^"]+)"/g;
      print join("\t", $ARGV, @families), "\n" if @families;
    }
  ' "$source"/gui/*.cpp "$source"/gui/*.h
}

# Every face the window asks for is drawn from a file that a package the .deb depends on
# provides: each family of each request is resolved by fontconfig as the window's Qt does
# it (aliases such as the metric-compatible substitutes included), regular and bold, and
# must land on a family of that same request, whose file dpkg knows the package of.
check_deb_fonts() {
  need_tool FC_MATCH
  need_tool DPKG_DEB
  local deb depends
  deb="$(made_deb)"
  depends="$(field_packages "$("$DPKG_DEB" -f "$deb" Depends)")"
  local requests
  requests="$(font_requests)"
  echo "Font requests in gui/:"
  echo "$requests"
  # The program font and the panel's faces are asked for by name in these files; a
  # request list without them means the code has moved and this check reads nothing.
  grep -q '/program_font\.cpp	' <<<"$requests" || fail "no font request found in gui/program_font.cpp"
  grep -q '/skin_[a-z_]*\.cpp	' <<<"$requests" || fail "no font request found in gui/skin_*.cpp"
  [ "$(wc -l <<<"$requests")" -ge 3 ] || fail "only $(wc -l <<<"$requests") font requests found in gui/"
  local line file families family style matched path package checked=0
  local -A told=()
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    IFS=$'\t' read -r -a families <<<"$line"
    file="${families[0]}"
    families=("${families[@]:1}")
    for family in "${families[@]}"; do
      for style in regular bold; do
        IFS=$'\t' read -r matched path < <("$FC_MATCH" -f '%{family[0]}\t%{file}\n' "$family:weight=$style")
        if ! printf '%s\n' "${families[@]}" | grep -qxF "$matched"; then
          fail "'$family' ($style, $(basename "$file")) is drawn in '$matched' ($path), not a face the code asked for"
          continue
        fi
        path="$(readlink -f "$path")"
        package="$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)"
        if [ -z "$package" ]; then
          fail "'$family' is drawn from $path, which no installed package provides"
        elif ! grep -qx "$package" <<<"$depends"; then
          fail "'$family' is drawn from $path of $package, which the package does not depend on"
        else
          if [ -z "${told[$family:$style]:-}" ]; then
            printf '  %-24s %-8s -> %-24s %s (%s)\n' "$family" "$style" "$matched" "$path" "$package"
            told[$family:$style]=1
          fi
          checked=$((checked + 1))
        fi
      done
    done
  done <<<"$requests"
  [ "$checked" -gt 0 ] || fail "no font was resolved"
}

# Packaging the same build again gives the same bytes.
check_deb_reproducible() {
  need_tool CPACK
  local first second
  first="$(made_deb)"
  if ! second="$(package_deb "$work.again" -D CPACK_DEBIAN_PACKAGE_MAINTAINER="$test_maintainer")"; then
    cat "$work.again/cpack.log" >&2
    fail "cpack -G DEB failed the second time"
    return
  fi
  local a b
  a="$(sha256sum <"$first" | cut -d' ' -f1)"
  b="$(sha256sum <"$second" | cut -d' ' -f1)"
  echo "first  $a"
  echo "second $b"
  [ "$a" = "$b" ] || fail "the package differs when made again"
  rm -rf "$work.again"
}

# A packager's build: with BUILD_TESTING off the project configures although neither
# GoogleTest nor Qt's test library can be found, and builds the two programs and nothing
# that only the tests and benchmarks need; as a distribution's build, without Help >
# Software Update.
check_programs_only() {
  need_tool CMAKE
  rm -rf "$work" && mkdir -p "$work"
  local source log="$work/configure.log"
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  if ! "$CMAKE" -S "$source" -B "$work" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON -DORVAN_DISTRIBUTION_BUILD=ON >"$log" 2>&1; then
    cat "$log" >&2
    fail "configuring with BUILD_TESTING=OFF and no GoogleTest failed"
    return
  fi
  local targets
  targets="$("$CMAKE" --build "$work" --target help | sed -n 's/^\.\.\. //p' | awk '{ print $1 }')"
  for program in orvan orvan-cli; do
    grep -qx "$program" <<<"$targets" || fail "no target $program in the programs-only build"
  done
  local extra
  extra="$(grep -E '_tests?$|_bench$|_fuzz$|^fuzz_' <<<"$targets")"
  [ -z "$extra" ] || fail "the programs-only build still has: $(tr '\n' ' ' <<<"$extra")"
  grep -qs '^add_test' "$work/CTestTestfile.cmake" && fail "the programs-only build registers tests"
  # A distribution's build compiles the window without Help > Software Update; this build
  # tree, made for the project itself, with it.
  local menu
  menu="$(grep -E '"command": .*gui/main_window\.cpp' "$work/compile_commands.json")"
  [ -n "$menu" ] || fail "the programs-only build does not compile gui/main_window.cpp"
  grep -q -- '-DORVAN_SOFTWARE_UPDATE_MENU=0' <<<"$menu" ||
    fail "ORVAN_DISTRIBUTION_BUILD=ON does not leave Software Update out: $menu"
  grep -E '"command": .*gui/main_window\.cpp' "$build/compile_commands.json" |
    grep -q -- '-DORVAN_SOFTWARE_UPDATE_MENU=1' || fail "the tested build has no Software Update"
  # The same configuration asking for the tests must need GoogleTest, or the check above
  # proves nothing.
  if "$CMAKE" -S "$source" -B "$work/with-tests" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$log" 2>&1; then
    fail "configuring with the tests succeeded without GoogleTest"
  fi
  rm -rf "$work"
}

# scripts/deps.sh against a pretend package manager on PATH: dpkg-query answers from
# a status table, apt-get records what it was asked and may find its lock taken a few
# times, sleep returns at once.
check_deps_script() {
  local source deps
  source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  deps="$source/scripts/deps.sh"
  rm -rf "$work" && mkdir -p "$work/bin"
  cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE: the status from $FAKE_DIR/status ("package<TAB>status").
package="${!#}"
line="$(grep -P "^\Q$package\E\t" "$FAKE_DIR/status" | cut -f2)"
if [ -z "$line" ]; then
  echo "dpkg-query: no packages found matching $package" >&2
  exit 1
fi
printf '%s\n' "$line"
FAKE
  cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$FAKE_DIR/apt.log"
taken="$(cat "$FAKE_DIR/locked" 2>/dev/null || echo 0)"
if [ "$taken" -gt 0 ]; then
  echo $((taken - 1)) >"$FAKE_DIR/locked"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 42 (apt-get)" >&2
  exit 100
fi
if [ -f "$FAKE_DIR/broken" ]; then
  echo "E: Unable to locate package $(cat "$FAKE_DIR/broken")" >&2
  exit 100
fi
FAKE
  printf '#!/bin/sh\n"$@"\n' >"$work/bin/sudo"
  printf '#!/bin/sh\necho "$@" >>"$FAKE_DIR/sleeps"\n' >"$work/bin/sleep"
  chmod +x "$work/bin/"*

  local run_list test_list
  run_list="$(bash "$deps" --list)"
  test_list="$(bash "$deps" --list --test)"
  [ "$(wc -l <<<"$run_list")" -ge 5 ] || fail "deps.sh --list names almost nothing: $run_list"
  # The program's packages are a part of the tests' ones, and the test tools are not among
  # them.
  local p
  while read -r p; do
    grep -qx "$p" <<<"$test_list" || fail "--list --test lacks $p, which --list has"
  done <<<"$run_list"
  for p in libgtest-dev valgrind lintian clang-format umockdev xvfb; do
    grep -qx "$p" <<<"$test_list" || fail "--list --test lacks the test tool $p"
    grep -qx "$p" <<<"$run_list" && fail "the program's packages include the test tool $p"
  done
  for p in cmake qt6-base-dev libusb-1.0-0-dev fonts-liberation fonts-dejavu-core; do
    grep -qx "$p" <<<"$run_list" || fail "the program's packages lack $p"
  done

  # run_deps ARGS...: deps.sh with the pretend tools; its output in $work/out.
  run_deps() {
    FAKE_DIR="$work" PATH="$work/bin:$PATH" ORVAN_APT_LOCK_WAIT=60 \
      bash "$deps" "$@" >"$work/out" 2>&1
  }
  # status_table STATUS: every package of the tests' list with STATUS.
  status_table() {
    rm -f "$work/apt.log" "$work/sleeps" "$work/locked" "$work/broken"
    while read -r p; do printf '%s\t%s\n' "$p" "$1"; done <<<"$test_list" >"$work/status"
  }
  set_status() { sed -i "s/^$1\t.*/$1\t$2/" "$work/status"; }
  installs() { grep -E '(^| )install ' "$work/apt.log" 2>/dev/null; }

  # Everything installed, one package held at its version: nothing to do.
  status_table "install ok installed"
  set_status cmake "hold ok installed"
  run_deps --test || fail "deps.sh --test failed with everything installed: $(cat "$work/out")"
  [ ! -s "$work/apt.log" ] || fail "apt-get ran with everything installed: $(cat "$work/apt.log")"

  # Removed with its configuration left, half installed, unpacked only, never heard of:
  # each is missing, and only those are installed.
  set_status qt6-base-dev "deinstall ok config-files"
  set_status libcli11-dev "install ok half-installed"
  set_status pkg-config "install ok unpacked"
  sed -i "/^nlohmann-json3-dev\t/d" "$work/status"
  run_deps || fail "deps.sh failed: $(cat "$work/out")"
  local asked
  asked="$(installs | tr ' ' '\n' | grep -vE '^-|^install$|^DPkg' | sort | tr '\n' ' ')"
  [ "$asked" = "libcli11-dev nlohmann-json3-dev pkg-config qt6-base-dev " ] ||
    fail "deps.sh installed '$asked', expected the four missing packages"
  grep -q '^-o DPkg::Lock::Timeout=60 update' "$work/apt.log" ||
    fail "no apt-get update with the lock timeout before installing: $(cat "$work/apt.log")"
  installs | grep -q -- '-o DPkg::Lock::Timeout=60 ' || fail "apt-get install does not wait for dpkg's lock"

  # The program's packages alone leave a missing test tool alone; --test installs it.
  status_table "install ok installed"
  set_status valgrind "deinstall ok config-files"
  run_deps || fail "deps.sh failed: $(cat "$work/out")"
  [ ! -s "$work/apt.log" ] || fail "deps.sh without --test installed a test tool: $(cat "$work/apt.log")"
  run_deps --test || fail "deps.sh --test failed: $(cat "$work/out")"
  installs | grep -qw valgrind || fail "deps.sh --test did not install the missing valgrind"

  # The package lists' lock taken twice: waited for, told once, then installed.
  status_table "install ok installed"
  set_status cmake "not-installed ok not-installed"
  echo 2 >"$work/locked"
  run_deps || fail "deps.sh gave up on a held lock: $(cat "$work/out")"
  [ "$(grep -c 'update' "$work/apt.log")" = 3 ] ||
    fail "apt-get update ran $(grep -c 'update' "$work/apt.log") times, expected 3 (two locked)"
  installs | grep -qw cmake || fail "cmake was not installed after the lock was free"
  [ "$(grep -c 'Waiting for the package manager' "$work/out")" = 1 ] ||
    fail "the wait was not told once: $(cat "$work/out")"
  [ "$(wc -l <"$work/sleeps")" = 2 ] || fail "expected two pauses, got: $(cat "$work/sleeps")"

  # Any other failure stops at once with apt's message and a failed status.
  status_table "install ok installed"
  set_status cmake "not-installed ok not-installed"
  echo cmake >"$work/broken"
  if run_deps; then
    fail "deps.sh succeeded although apt-get failed"
  fi
  grep -q 'Unable to locate package cmake' "$work/out" || fail "apt's reason was not shown: $(cat "$work/out")"
  [ "$(wc -l <"$work/apt.log")" = 1 ] || fail "apt-get was run again after a failure that is no lock"
  [ ! -s "$work/sleeps" ] || fail "deps.sh waited after a failure that is no lock"
  rm -rf "$work"
}

case "$check" in
  install) check_install ;;
  DesktopEntry) check_desktop_entry ;;
  MimeAndIcon) check_mime_and_icon ;;
  UdevRule) check_udev_rule ;;
  ManPages) check_man_pages ;;
  Metainfo) check_metainfo ;;
  WindowClass) check_window_class ;;
  DebPackage) check_deb_package ;;
  DebMaintainer) check_deb_maintainer ;;
  DebLintian) check_deb_lintian ;;
  DebFonts) check_deb_fonts ;;
  DebReproducible) check_deb_reproducible ;;
  ProgramsOnly) check_programs_only ;;
  DepsScript) check_deps_script ;;
  *) echo "unknown check '$check'" >&2; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$check: all checks passed"
