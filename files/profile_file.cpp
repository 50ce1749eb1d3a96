#include "files/profile_file.h"

#include <optional>

namespace orvan {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Ctrl-Z (0x1A) is a blank too, as the Windows reader has it: DOS editors and copies ended
// files, and sometimes values, with one, and "Gain_CH1=\x1a5" must still read as 5.
constexpr char kCtrlZ = '\x1a';

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == kCtrlZ;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view Trim(std::string_view text) {
    return TrimRight(TrimLeft(text));
}

// Names match without regard to ASCII case; other bytes must be equal.
std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// A line ends at CRLF, at a lone LF or at a lone CR, as the Windows profile reader ends
// them: a file edited with an old Mac editor, or one whose CRLFs were half converted, must
// not run its lines together and lose every key after the first.
constexpr std::string_view kLineBreaks = "\r\n";

// Where a C string holding this text would end.
std::string_view CutAtNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string_view CutToValueLength(std::string_view text) {
    return text.substr(0, ProfileDocument::kMaxValueLength);
}

// The name of a section header line, or nothing when the line is not a header. The name
// ends at the last ']', so names holding ']' survive a write and a read.
std::optional<std::string_view> HeaderName(std::string_view line) {
    // The name may be empty, as for '[]', which is still a header. Text after the last ']' is
    // ignored: '[ A]B ] x' gives 'A]B'. As text starts with '[', close is at least 1 and close - 1
    // cannot wrap.
    const std::string_view text = TrimLeft(line);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = text.rfind(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(text.substr(1, close - 1));
}

// Blank lines and comments are not part of a section's content.
bool IsContent(std::string_view line) {
    const std::string_view text = TrimLeft(line);
    return !text.empty() && text.front() != ';';
}

// The key of a "key=value" line, or nothing for lines that hold no key.
std::optional<std::string_view> KeyName(std::string_view line) {
    // A line such as '=5' gives an empty name rather than nothing, so callers have to test for
    // that. IsContent also guards front() against an empty text.
    const std::string_view text = TrimLeft(line);
    if (!IsContent(text) || text.front() == '[') {
        return std::nullopt;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimRight(text.substr(0, equals));
}

// The name on a line that holds nothing else: no '=', no comment, no header. Windows takes
// such a line for the key of that name, without a value, and writes the key's value there.
std::optional<std::string_view> BareName(std::string_view line) {
    const std::string_view text = TrimLeft(line);
    if (!IsContent(text) || text.front() == '[' || text.find('=') != std::string_view::npos) {
        return std::nullopt;
    }
    return TrimRight(text);
}

// Offset of the value in a key line: past the '=' and the blanks after it.
std::size_t ValueStart(std::string_view line) {
    // Needs a line with '=' in it, which the key index guarantees. The first '=' counts, so a
    // value may hold more of them. In 'Gain = 30' the '=' is at 5 and the result is 7.
    std::size_t at = line.find('=') + 1;
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    return at;
}

std::string_view ValueOf(std::string_view line) {
    // The NUL cut comes first, so nothing behind a NUL can close a quote. Quotes go last and only
    // one pair of them, so blanks inside them are kept. The size test stops a single quote
    // character from matching itself.
    std::string_view value = Trim(CutAtNul(line.substr(line.find('=') + 1)));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

bool HasLineBreakOrNul(std::string_view text) {
    // The length is given because a view made from the literal alone would end at its NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsStorableSection(std::string_view name) {
    return !name.empty() && !HasLineBreakOrNul(name);
}

// Each refused character would change how the line reads back: '=' would end the name early, '['
// would leave no key and ';' would make a comment. Expects a trimmed name, as a leading blank
// would hide the last two.
bool IsStorableKey(std::string_view name) {
    return !name.empty() && !HasLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';';
}

}  // namespace

// Section 0 always exists and holds the lines before the first header. It lets Parse call back()
// on sections_ before any header is seen, and no name in sectionIndex_ refers to it.
ProfileDocument::ProfileDocument() : sections_(1) {}

ProfileDocument ProfileDocument::Parse(std::string_view text) {
    ProfileDocument document;
    if (text.starts_with(kByteOrderMark)) {
        document.byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    bool sawLineEnd = false;
    while (!text.empty()) {
        const std::size_t lineBreak = text.find_first_of(kLineBreaks);
        const std::string_view lineText = text.substr(0, lineBreak);
        LineEnd end = LineEnd::kNone;
        std::size_t next = text.size();
        if (lineBreak != std::string_view::npos) {
            const bool crLf = text.substr(lineBreak).starts_with("\r\n");
            end = crLf ? LineEnd::kCrLf : text[lineBreak] == '\r' ? LineEnd::kCr : LineEnd::kLf;
            // A CRLF is stepped over as one break: in 'A=1' CRLF 'B=2' the break is at 3 and the
            // next line starts at 5.
            next = lineBreak + (crLf ? 2 : 1);
        }
        text.remove_prefix(next);
        if (!sawLineEnd && end != LineEnd::kNone) {
            document.newLineEnd_ = end;
            sawLineEnd = true;
        }
        if (const auto name = HeaderName(lineText)) {
            Section& section = document.sections_.emplace_back();
            section.hasHeader = true;
            section.header = Line{std::string(lineText), end};
            // emplace leaves an existing entry alone, so the first section keeps the name. Later
            // ones stay in sections_, which Text needs to give the file back in order. A header
            // with an empty name is stored but not indexed.
            if (!name->empty()) {
                document.sectionIndex_.emplace(Fold(*name), document.sections_.size() - 1);
            }
        } else {
            document.AddBodyLine(document.sections_.back(), std::string(lineText), end);
        }
    }
    return document;
}

ProfileDocument ProfileDocument::Load(const std::filesystem::path& path) {
    FileReadResult file = ReadFileCapped(path, kMaxFileBytes);
    std::string_view text = file.bytes;
    if (file.status == FileReadStatus::kCapped) {
        // The limit cut the last line somewhere in the middle; a cut "Gain=30" would read
        // as "Gain=3", so that line is not read at all.
        const std::size_t lastBreak = text.find_last_of(kLineBreaks);
        text = lastBreak == std::string_view::npos ? std::string_view{}
                                                   : text.substr(0, lastBreak + 1);
    }
    ProfileDocument document = Parse(text);
    // Set after Parse, which returns a new document whose source_ is still kMissing. Save relies
    // on it.
    document.source_ = file.status;
    return document;
}

void ProfileDocument::AddBodyLine(Section& section, std::string text, LineEnd end) {
    const std::optional<std::string_view> key = KeyName(text);
    const std::optional<std::string_view> bare = key ? std::nullopt : BareName(text);
    const bool content = IsContent(text);
    std::string folded = key ? Fold(*key) : bare ? Fold(*bare) : std::string();
    section.body.push_back(Line{std::move(text), end});
    if (content) {
        section.contentEnd = section.body.size();
    }
    if (!folded.empty()) {
        (key ? section.keys : section.bareKeys).emplace(std::move(folded), section.body.size() - 1);
    }
}

const ProfileDocument::Section* ProfileDocument::FindSection(std::string_view name) const {
    name = Trim(name);
    if (name.empty()) {
        return nullptr;
    }
    const auto found = sectionIndex_.find(Fold(name));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

const ProfileDocument::Line* ProfileDocument::FindKeyLine(std::string_view section,
                                                          std::string_view key) const {
    const Section* found = FindSection(section);
    key = Trim(key);
    if (found == nullptr || key.empty()) {
        return nullptr;
    }
    const auto line = found->keys.find(Fold(key));
    return line == found->keys.end() ? nullptr : &found->body[line->second];
}

std::string ProfileDocument::Get(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    const Line* line = FindKeyLine(section, key);
    if (line == nullptr) {
        // Unlike a stored value, the default keeps its leading blanks and its quotes.
        return std::string(CutToValueLength(TrimRight(CutAtNul(def))));
    }
    return std::string(CutToValueLength(ValueOf(line->text)));
}

bool ProfileDocument::Contains(std::string_view section, std::string_view key) const {
    return FindKeyLine(section, key) != nullptr;
}

bool ProfileDocument::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (!IsStorableSection(section) || !IsStorableKey(key) || HasLineBreakOrNul(value)) {
        return false;
    }
    auto found = sectionIndex_.find(Fold(section));
    if (found == sectionIndex_.end()) {
        AppendSection(section);
        found = sectionIndex_.find(Fold(section));
    }
    Section& target = sections_[found->second];
    const std::string folded = Fold(key);
    const auto line = target.keys.find(folded);
    if (line == target.keys.end()) {
        if (const auto bare = target.bareKeys.find(folded); bare != target.bareKeys.end()) {
            // The line that names the key gets its value, keeping its indentation and the
            // key's spelling: Windows reads that line as the key, so a second line of it
            // appended further down would never be read there.
            std::string& text = target.body[bare->second].text;
            text = std::string(TrimRight(text)) + "=" + std::string(value);
            target.keys.emplace(folded, bare->second);
            target.bareKeys.erase(bare);
            return true;
        }
        InsertKey(found->second, key, value);
        return true;
    }
    std::string& text = target.body[line->second].text;
    text.resize(ValueStart(text));
    text.append(value);
    return true;
}

// Goes backwards because the last section may be a bare header, whose line is then the last. Null
// means the document has no line at all.
ProfileDocument::Line* ProfileDocument::LastLine() {
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (!section->body.empty()) {
            return &section->body.back();
        }
        if (section->hasHeader) {
            return &section->header;
        }
    }
    return nullptr;
}

// The key must be new to the section, and the section must have a header, as those found through
// sectionIndex_ do. With a body of 'A=1', a blank line and a comment, contentEnd is 1: the key
// goes to index 1 and contentEnd becomes 2. Only unindexed lines move.
void ProfileDocument::InsertKey(std::size_t sectionIndex, std::string_view key,
                                std::string_view value) {
    Section& section = sections_[sectionIndex];
    const std::size_t at = section.contentEnd;
    Line& before = at == 0 ? section.header : section.body[at - 1];
    if (before.end == LineEnd::kNone) {
        // Only the file's last line can lack a line end, and it is no longer the last.
        before.end = newLineEnd_;
    }
    std::string text(key);
    text.append("=").append(value);
    section.body.insert(section.body.begin() + static_cast<std::ptrdiff_t>(at),
                        Line{std::move(text), newLineEnd_});
    section.keys.emplace(Fold(key), at);
    section.contentEnd = at + 1;
}

void ProfileDocument::AppendSection(std::string_view name) {
    // Done before emplace_back, which may move the sections and leave last dangling. Without a
    // line end the new header would run on from the file's last line.
    if (Line* last = LastLine(); last != nullptr && last->end == LineEnd::kNone) {
        last->end = newLineEnd_;
    }
    Section& section = sections_.emplace_back();
    section.hasHeader = true;
    section.header = Line{"[" + std::string(name) + "]", newLineEnd_};
    sectionIndex_.emplace(Fold(name), sections_.size() - 1);
}

// The reverse of Parse: with no Set in between, the bytes given to Parse come back the same.
std::string ProfileDocument::Text() const {
    std::string text;
    if (byteOrderMark_) {
        text.append(kByteOrderMark);
    }
    const auto append = [&text](const Line& line) {
        text.append(line.text);
        switch (line.end) {
            case LineEnd::kNone:
                break;
            case LineEnd::kLf:
                text.append("\n");
                break;
            case LineEnd::kCr:
                text.append("\r");
                break;
            case LineEnd::kCrLf:
                text.append("\r\n");
                break;
        }
    };
    for (const Section& section : sections_) {
        if (section.hasHeader) {
            append(section.header);
        }
        for (const Line& line : section.body) {
            append(line);
        }
    }
    return text;
}

// A document whose source_ is kMissing may be saved, which is how a new file comes about.
bool ProfileDocument::Save(const std::filesystem::path& path, std::error_code* error) const {
    // Writing back what was only partly read would lose the rest of the file.
    if (source_ == FileReadStatus::kCapped || source_ == FileReadStatus::kUnreadable) {
        if (error != nullptr) {
            *error = std::make_error_code(source_ == FileReadStatus::kCapped
                                              ? std::errc::file_too_large
                                              : std::errc::permission_denied);
        }
        return false;
    }
    return ReplaceFileAtomically(path, Text(), error);
}

std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key, std::string_view def) {
    return ProfileDocument::Load(path).Get(section, key, def);
}

bool WriteProfileString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view value) {
    ProfileDocument document = ProfileDocument::Load(path);
    // A refused Set ends here and the file is not written. A false result does not tell which of
    // the two steps failed.
    return document.Set(section, key, value) && document.Save(path);
}

}  // namespace orvan
