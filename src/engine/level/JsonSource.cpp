#include "engine/level/JsonSource.h"

#include <fstream>
#include <sstream>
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
                char e = text_[pos_++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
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
    std::string_view text_;
    size_t pos_ = 0;
};

std::vector<std::string> SplitPointer(std::string_view pointer) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < pointer.size() && pointer[pos] == '/') {
        size_t end = pointer.find('/', pos + 1);
        if (end == std::string_view::npos) end = pointer.size();
        std::string token;
        for (size_t i = pos + 1; i < end; ++i) {
            if (pointer[i] == '~' && i + 1 < end) {
                token += pointer[i + 1] == '1' ? '/' : '~';
                ++i;
            } else {
                token += pointer[i];
            }
        }
        tokens.push_back(std::move(token));
        pos = end;
    }
    return tokens;
}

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
        if (c == '"') {
            s.ReadString();
            continue;
        }
        if (c == '[' || c == '{') {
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

int JsonSource::LineOf(std::string_view pointer) const {
    Scanner s(text);
    s.SkipSpace();
    for (const std::string& token : SplitPointer(pointer)) {
        char c = s.Peek();
        if (c == '{') {
            s.Advance();
            bool found = false;
            while (true) {
                s.SkipSpace();
                if (s.Peek() != '"') return 0;
                std::string key = s.ReadString();
                s.SkipSpace();
                if (s.Peek() != ':') return 0;
                s.Advance();
                s.SkipSpace();
                if (key == token) {
                    found = true;
                    break;
                }
                s.SkipValue();
                s.SkipSpace();
                if (s.Peek() != ',') return 0;
                s.Advance();
            }
            if (!found) return 0;
        } else if (c == '[') {
            size_t index = 0;
            for (char d : token) {
                if (d < '0' || d > '9') return 0;
                index = index * 10 + static_cast<size_t>(d - '0');
                if (index > (1u << 30)) return 0;
            }
            s.Advance();
            for (size_t i = 0; i < index; ++i) {
                s.SkipValue();
                s.SkipSpace();
                if (s.Peek() != ',') return 0;
                s.Advance();
            }
            s.SkipSpace();
        } else {
            return 0;
        }
    }
    return s.AtEnd() ? 0 : LineAt(text, s.Pos());
}

std::string JsonSource::Where(std::string_view pointer) const {
    int line = LineOf(pointer);
    return line > 0 ? path + ":" + std::to_string(line) : path;
}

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
        size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && colon != std::string::npos) {
            std::string lineColumn = what.substr(at + 8, colon - at - 8);  // "3, column 5"
            size_t comma = lineColumn.find(", column ");
            position = comma == std::string::npos ? lineColumn
                                                  : lineColumn.substr(0, comma) + ":" + lineColumn.substr(comma + 9);
        } else {
            position = std::to_string(LineAt(source->text, e.byte));
        }
        std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
        *error = source->path + ":" + position + ": malformed JSON: " + detail;
        return nullptr;
    } catch (const std::exception& e) {
        *error = source->path + ": malformed JSON: " + e.what();
        return nullptr;
    }
    return source;
}

std::shared_ptr<JsonSource> ReadJsonSource(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open the file";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot read the file";
        return nullptr;
    }
    return ParseJsonSource(path, text.str(), error);
}

void AppendPointer(std::string& pointer, std::string_view token) {
    pointer += '/';
    for (char c : token) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

void AppendPointer(std::string& pointer, size_t index) {
    pointer += '/';
    pointer += std::to_string(index);
}

}  // namespace th
