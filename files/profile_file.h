#pragma once

// A profile file: the text layout of Windows initialisation files, which is what settings
// files are made of.
//
//   [Section]
//   Key=Value
//
// Reading follows the Windows profile services that wrote the files we must open:
// - section and key names match without regard to ASCII case; blanks (space, tab, CR, VT,
//   FF, and Ctrl-Z as on Windows) around names and values are ignored, and so before the
//   ';' of a comment and the '[' of a header; a value enclosed in a matching pair of single
//   or double quotes comes back without them;
// - the first of several sections with one name is the section (its later namesakes are
//   kept in the text but never read or written), and the first of several keys with one
//   name in it is the key;
// - a line whose first non-blank character is ';' is a comment; a line without '=' (or
//   starting with '[' without a closing ']') holds no key; lines before the first section
//   belong to none; names that are empty after trimming are never matched;
// - values come back cut to kMaxValueLength bytes (the 100-byte buffer of the callers),
//   and also at a NUL byte, where a C string would end;
// - a missing file, section or key gives the default, with its trailing blanks dropped and
//   cut like a value.
// Lines end at CRLF, at a lone LF or at a lone CR, mixed in any way; a UTF-8 byte-order mark
// is skipped.
//
// Writing changes the document in memory; Save() writes it back whole. Every line it does
// not touch stays byte for byte as it was, and so do the byte-order mark and each line's own
// line end. Set() on an existing key rewrites only the value on that line, keeping its
// indentation, the key's spelling and the blanks around '='. A new key goes right after the
// last non-blank, non-comment line of its section (the header when the section is empty), so
// the blank lines and comments that separate it from the next section stay where they were;
// but where the section has a line holding just the key's name (no '='), and no line of the
// key with '=', that line takes the value, as on Windows.
// A new section goes at the end of the file with no blank line before it, as a file built
// key by key on Windows looks. New lines end like the file's first line; a file without any
// line end yet (a new one) gets CRLF, what Windows programs expect.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/file_access.h"

namespace orvan {

class ProfileDocument {
  public:
    // Longest value a lookup returns.
    static constexpr std::size_t kMaxValueLength = 99;
    // Most bytes Load() reads. A settings file is a few tens of kilobytes; anything past this
    // is not read, the line cut by the limit is dropped, and Save() refuses to write such a
    // document because that would lose the part never read.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // An empty document: what a file that does not exist yet reads like.
    ProfileDocument();

    // The document of the file at `path`; an empty one when the file is missing or cannot be
    // read (Source() tells which).
    static ProfileDocument Load(const std::filesystem::path& path);
    // The document of text already in memory.
    static ProfileDocument Parse(std::string_view text);

    // The value of `key` in `section`, or `def` when the section or key is missing.
    std::string Get(std::string_view section, std::string_view key, std::string_view def) const;
    bool Contains(std::string_view section, std::string_view key) const;
    // Whether the document has a header of that name, with or without keys under it.
    bool HasSection(std::string_view section) const;

    // Sets `key` in `section` to `value`, creating the key and the section as needed.
    // Returns false, changing nothing, for what the layout cannot hold: an empty section or
    // key name, a line break or NUL anywhere, a key with '=' or one starting with '[' or ';'.
    [[nodiscard]] bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Writes the text atomically to `path` (see ReplaceFileAtomically). Returns false, and
    // writes nothing, when that fails or when this document came from a file that could not
    // be read whole; `error`, when given, then says why.
    [[nodiscard]] bool Save(const std::filesystem::path& path,
                            std::error_code* error = nullptr) const;

    // The whole file as Save() writes it.
    std::string Text() const;

    // Whether Load() found anything at the path (even something it could not read).
    bool Exists() const { return source_ != FileReadStatus::kMissing; }
    FileReadStatus Source() const { return source_; }

  private:
    enum class LineEnd { kNone, kLf, kCr, kCrLf };

    struct Line {
        std::string text;  // without its line end
        LineEnd end = LineEnd::kNone;
    };

    // A header and the lines up to the next header. The lines before the first header form
    // a section without a header.
    struct Section {
        bool hasHeader = false;
        Line header;
        std::vector<Line> body;
        // Just past the last body line that is neither blank nor a comment; every key line
        // lies before it, so inserting here moves no indexed line.
        std::size_t contentEnd = 0;
        // Folded key name -> body index of its first line.
        std::unordered_map<std::string, std::size_t> keys;
        // Folded name -> body index of the first line holding only that name.
        std::unordered_map<std::string, std::size_t> bareKeys;
    };

    const Section* FindSection(std::string_view name) const;
    const Line* FindKeyLine(std::string_view section, std::string_view key) const;
    void AddBodyLine(Section& section, std::string text, LineEnd end);
    Line* LastLine();
    void InsertKey(std::size_t sectionIndex, std::string_view key, std::string_view value);
    void AppendSection(std::string_view name);

    bool byteOrderMark_ = false;
    LineEnd newLineEnd_ = LineEnd::kCrLf;
    FileReadStatus source_ = FileReadStatus::kMissing;
    std::vector<Section> sections_;
    // Folded section name -> index of its first section.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
};

// One-shot reading of a single value, like the Windows call of the same purpose.
std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key, std::string_view def);

// One-shot writing of a single value: load, set, save atomically.
[[nodiscard]] bool WriteProfileString(const std::filesystem::path& path, std::string_view section,
                                      std::string_view key, std::string_view value);

}  // namespace orvan
