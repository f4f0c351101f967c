/*
 * Loads commented JSON and ties parsed values back to lines of the text. Loading checks nesting
 * depth, parses with the library, then looks for repeated keys; a failure at any step yields null
 * and a message that begins with the path. For positions, a small scanner reads the text again and
 * a walker on top of it reports pointers and offsets. That walk serves both the duplicate check
 * and the line index, which is built on the first lookup and kept with the source. The walker
 * expects text that already parsed, which fixes the order of the steps.
 */
#include "engine/level/JsonSource.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace th {

namespace {

// A forward-only reader over JSON text with comments. Parsing already succeeded when it is used
// for lines, so it only needs to skip values reliably; every loop stops at the end of the text.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    size_t Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' stands for "no more text", so callers can test one character without a bounds
    // check; SkipValue and TooDeep stop on it.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void Advance() { ++pos_; }

    void SkipSpace() {
        while (!AtEnd()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!AtEnd() && text_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                pos_ += 2;
                while (pos_ + 1 < text_.size() && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) ++pos_;
                // In an unterminated comment the loop stops one character short of the end; the
                // min keeps the cursor from passing it.
                pos_ = std::min(text_.size(), pos_ + 2);
            } else {
                return;
            }
        }
    }

    // Reads a string at the cursor, decoding the simple escapes (enough to compare keys).
    std::string ReadString() {
        std::string out;
        if (Peek() != '"') return out;
        ++pos_;
        while (!AtEnd() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\' && !AtEnd()) {
                // The character after a backslash is consumed here, so an escaped quote does not
                // end the string; the default case adds quotes, backslashes and slashes as
                // themselves.
                char e = text_[pos_++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'u': AppendUtf8(out, ReadEscapedCodePoint()); break;
                    default: out += e; break;
                }
            } else {
                out += c;
            }
        }
        if (!AtEnd()) ++pos_;
        return out;
    }

    // Skips one value of any kind, nested ones included, without recursion.
    void SkipValue() {
        SkipSpace();
        int depth = 0;
        // A scalar takes one pass, and a '/' ends it so that a comment may follow a number
        // directly. Containers loop until their brackets balance: for "[1,[2]]" depth goes 1, 2,
        // 1, 0.
        do {
            SkipSpace();
            char c = Peek();
            if (c == '\0') return;
            if (c == '"') {
                ReadString();
            } else if (c == '[' || c == '{') {
                ++depth;
                ++pos_;
            } else if (c == ']' || c == '}') {
                --depth;
                ++pos_;
            } else if (c == ',' || c == ':') {
                ++pos_;
            } else {
                while (!AtEnd() && std::string_view(",]}: \t\r\n/").find(text_[pos_]) == std::string_view::npos) ++pos_;
            }
        } while (depth > 0);
    }

private:
    // The four hex digits of a unicode escape (the cursor is past its 'u'); -1 when they are not there.
    long ReadHex4() {
        // The cursor moves only when all four digits are good; after -1 it stands where it was.
        if (pos_ + 4 > text_.size()) return -1;
        long v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_ + static_cast<size_t>(i)];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        pos_ += 4;
        return v;
    }
    // A unicode escape, a surrogate pair joined into one code point, so that keys compare as the
    // parser decodes them.
    long ReadEscapedCodePoint() {
        long cp = ReadHex4();
        // A high surrogate carries the upper ten bits and a low one the lower ten: D83D and DE00
        // give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            pos_ += 2;
            long low = ReadHex4();
            if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        return cp;
    }
    static void AppendUtf8(std::string& out, long cp) {
        if (cp < 0) return;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // The lead byte's high bits tell the sequence length and each following byte holds six
            // bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// Counts lines while a cursor only moves forward: linear over a whole walk.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    // Positions must not decrease between calls; an earlier one would get the line already
    // reached. A newline counts as part of the line it ends.
    int At(size_t pos) {
        for (; done_ < pos && done_ < text_.size(); ++done_)
            if (text_[done_] == '\n') ++line_;
        return line_;
    }

private:
    std::string_view text_;
    size_t done_ = 0;
    int line_ = 1;
};

// Walks every value of text that already parsed, once and in text order, telling each value's
// JSON pointer and position, and each key's position. Nesting is bounded (kMaxJsonDepth).
class Walker {
public:
    // Called before the value's children, so positions arrive in rising order, as LineCounter
    // needs. Either callback may be left empty.
    std::function<void(const std::string& pointer, size_t pos)> onValue;
    // Returns false to stop the walk.
    std::function<bool(const std::string& key, size_t pos, bool repeated)> onKey;

    explicit Walker(std::string_view text) : s_(text) {}
    void Run() { Value(); }

private:
    // False ends the whole walk, passing up through each enclosing Object and Array. Containers
    // branch off before SkipValue, which therefore handles just scalars here.
    bool Value() {
        s_.SkipSpace();
        if (onValue) onValue(pointer_, s_.Pos());
        char c = s_.Peek();
        if (c == '{') return Object();
        if (c == '[') return Array();
        s_.SkipValue();
        return true;
    }
    bool Object() {
        s_.Advance();
        // One set per object, so the same key in a sibling or nested object is not a repeat.
        std::unordered_set<std::string> keys;
        while (true) {
            s_.SkipSpace();
            if (s_.Peek() != '"') break;  // '}' or the end
            size_t keyPos = s_.Pos();
            std::string key = s_.ReadString();
            bool repeated = !keys.insert(key).second;
            if (onKey && !onKey(key, keyPos, repeated)) return false;
            s_.SkipSpace();
            if (s_.Peek() != ':') return false;
            s_.Advance();
            // pointer_ is shared by the whole walk: the token is appended for the child and cut
            // off again before the next one.
            size_t length = pointer_.size();
            AppendPointer(pointer_, key);
            bool go = Value();
            pointer_.resize(length);
            if (!go) return false;
            s_.SkipSpace();
            if (s_.Peek() != ',') break;
            s_.Advance();
        }
        if (s_.Peek() == '}') s_.Advance();
        return true;
    }
    bool Array() {
        s_.Advance();
        s_.SkipSpace();
        // Without this case the loop would report an element 0 that does not exist.
        if (s_.Peek() == ']') {
            s_.Advance();
            return true;
        }
        for (size_t i = 0;; ++i) {
            size_t length = pointer_.size();
            AppendPointer(pointer_, i);
            bool go = Value();
            pointer_.resize(length);
            if (!go) return false;
            s_.SkipSpace();
            if (s_.Peek() != ',') break;
            s_.Advance();
        }
        if (s_.Peek() == ']') s_.Advance();
        return true;
    }

    Scanner s_;
    std::string pointer_;
};

// Rescans from the start, which suits the single lookup of an error path; a position past the end
// gives the last line.
int LineAt(std::string_view text, size_t pos) {
    int line = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Depth check before parsing, so that no later step meets data nested without bound.
bool TooDeep(std::string_view text, size_t* where) {
    Scanner s(text);
    int depth = 0;
    while (true) {
        s.SkipSpace();
        char c = s.Peek();
        if (c == '\0') return false;
        // Strings are read whole so that brackets inside them do not count.
        if (c == '"') {
            s.ReadString();
            continue;
        }
        if (c == '[' || c == '{') {
            // With a limit of 200, the bracket that opens level 201 is refused and its offset
            // returned.
            if (++depth > kMaxJsonDepth) {
                *where = s.Pos();
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
        s.Advance();
    }
}

}  // namespace

// The index is built once and not refreshed, so text must stay unchanged after the first call. A
// pointer absent from it gives 0.
int JsonSource::LineOf(std::string_view pointer) const {
    if (!indexed_) {
        indexed_ = true;
        LineCounter lines(text);
        Walker walker(text);
        walker.onValue = [&](const std::string& p, size_t pos) {
            // This is the line where the value starts, not its key, which matters when the two are
            // on different lines.
            if (pos < text.size()) lines_.emplace(p, lines.At(pos));
        };
        walker.Run();
    }
    auto it = lines_.find(std::string(pointer));
    return it == lines_.end() ? 0 : it->second;
}

// key and line are written only when true is returned.
bool FindDuplicateKey(std::string_view text, std::string* key, int* line) {
    bool found = false;
    LineCounter lines(text);
    Walker walker(text);
    walker.onKey = [&](const std::string& k, size_t pos, bool repeated) {
        if (!repeated) return true;
        found = true;
        *key = k;
        *line = lines.At(pos);
        return false;
    };
    walker.Run();
    return found;
}

std::string JsonSource::Where(std::string_view pointer) const {
    int line = LineOf(pointer);
    return line > 0 ? path + ":" + std::to_string(line) : path;
}

// The source takes over the text before the checks, since LineOf later scans that same copy. error
// must point to a string, as failures write to it directly.
std::shared_ptr<JsonSource> ParseJsonSource(std::string path, std::string text, std::string* error) {
    auto source = std::make_shared<JsonSource>();
    source->path = std::move(path);
    source->text = std::move(text);
    size_t deep = 0;
    if (TooDeep(source->text, &deep)) {
        *error = source->path + ":" + std::to_string(LineAt(source->text, deep)) +
                 ": arrays and objects are nested more than " + std::to_string(kMaxJsonDepth) + " deep";
        return nullptr;
    }
    try {
        source->doc = nlohmann::json::parse(source->text, nullptr, true, true);
    } catch (const nlohmann::json::parse_error& e) {
        // The library's text reads "[json.exception.parse_error.101] parse error at line 3,
        // column 5: syntax error ..."; keep its position and the part after it.
        std::string what = e.what();
        std::string position;
        size_t at = what.find("at line ");
        // Searching from the position onward keeps an earlier ": " from being taken as the start
        // of the detail.
        size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && colon != std::string::npos) {
            std::string lineColumn = what.substr(at + 8, colon - at - 8);  // "3, column 5"
            // The 9 below is the length of ", column ", so "3, column 5" becomes "3:5"; without a
            // column the text is used whole.
            size_t comma = lineColumn.find(", column ");
            position = comma == std::string::npos ? lineColumn
                                                  : lineColumn.substr(0, comma) + ":" + lineColumn.substr(comma + 9);
        } else {
            // Falls back to counting lines up to the reported byte, which gives a line without a
            // column.
            position = std::to_string(LineAt(source->text, e.byte));
        }
        std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
        *error = source->path + ":" + position + ": malformed JSON: " + detail;
        return nullptr;
    } catch (const std::exception& e) {
        *error = source->path + ": malformed JSON: " + e.what();
        return nullptr;
    }
    std::string key;
    int line = 0;
    if (FindDuplicateKey(source->text, &key, &line)) {
        *error = source->path + ":" + std::to_string(line) + ": the key \"" + key +
                 "\" appears twice in one object; only one may stay";
        return nullptr;
    }
    return source;
}

std::shared_ptr<JsonSource> ReadJsonSource(const std::string& path, std::string* error) {
    // Binary mode keeps the bytes as stored; the '\r' of a "\r\n" ending is then skipped as space
    // and the '\n' counted.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open the file";
        return nullptr;
    }
    std::ostringstream text;
    // An empty file gives empty text, which the parser then refuses.
    text << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot read the file";
        return nullptr;
    }
    return ParseJsonSource(path, text.str(), error);
}

void AppendPointer(std::string& pointer, std::string_view token) {
    pointer += '/';
    // A single pass escapes each character once, so the '~' of an added "~1" is not escaped again:
    // "a/b~c" is appended as "/a~1b~0c".
    for (char c : token) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

// Digits need no escaping, so the index goes in directly: 12 is appended as "/12".
void AppendPointer(std::string& pointer, size_t index) {
    pointer += '/';
    pointer += std::to_string(index);
}

}  // namespace th
