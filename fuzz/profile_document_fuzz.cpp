// Profile files (the text layout of settings files). The input is three names and a value,
// each ended by a lone backslash, then the text of the file:
//
//   <section>\ <key>\ <value>\ <file text>
//
// Properties: reading and writing back untouched gives the file byte for byte; Set() either
// refuses and changes nothing, or its value is what a re-read of the written text gives,
// while every other key keeps its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "files/profile_file.h"
#include "fuzz/fuzz_check.h"

namespace {

using orvan::ProfileDocument;
using orvan::fuzz::Check;

constexpr std::size_t kMaxCheckedKeys = 64;
constexpr std::string_view kAbsent =
    "\x01"
    "absent";

// The blanks of the profile reader, Ctrl-Z among them (files/profile_file.cpp).
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Fold(std::string_view text) {
    std::string folded(Trim(text));
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return folded;
}

// What a lookup must give for a value that Set() stored: blanks around it dropped, one
// matching pair of quotes taken off, cut to the longest value.
std::string StoredValue(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, ProfileDocument::kMaxValueLength));
}

// Candidate (section, key) names: every header and every "name=" of the text, paired up the
// way the lines are laid out. The document decides what they really mean; this only has to
// find names worth asking for.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    std::size_t start = 0;
    while (start < text.size() && names.size() < kMaxCheckedKeys) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[') && line.rfind(']') != std::string_view::npos) {
            section = std::string(line.substr(1, line.rfind(']') - 1));
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            names.emplace_back(section, std::string(line.substr(0, equals)));
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(256);
    const std::string key = provider.ConsumeRandomLengthString(256);
    const std::string value = provider.ConsumeRandomLengthString(256);
    const std::string text = provider.ConsumeRemainingBytesAsString();

    ProfileDocument document = ProfileDocument::Parse(text);
    Check(document.Text() == text, "an untouched document is written back byte for byte");

    const auto names = NamesIn(text);
    std::vector<std::string> before;
    for (const auto& [s, k] : names) {
        before.push_back(document.Get(s, k, kAbsent));
        Check(document.Contains(s, k) || before.back() == kAbsent.substr(0, 99),
              "a missing key gives the default");
    }

    if (!document.Set(section, key, value)) {
        Check(document.Text() == text, "a refused Set changes nothing");
        return 0;
    }
    const std::string expected = StoredValue(value);
    Check(document.Get(section, key, kAbsent) == expected, "Set value reads back at once");

    const std::string written = document.Text();
    const ProfileDocument reread = ProfileDocument::Parse(written);
    Check(reread.Text() == written, "the written document is read back byte for byte");
    Check(reread.Contains(section, key), "the set key is in the written text");
    Check(reread.Get(section, key, kAbsent) == expected, "Set value survives writing");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (Fold(s) == Fold(section) && Fold(k) == Fold(key)) {
            continue;
        }
        Check(reread.Get(s, k, kAbsent) == before[i], "other keys keep their values");
    }
    return 0;
}
