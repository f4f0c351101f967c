/*
 * Turns the JSON values of level data into typed field values, and field values back into JSON.
 * The ReadJson overloads share one contract: the target is written only after the whole value has
 * passed its checks, and a wrong type is reported as an "expected ..." part followed by
 * DescribeJson. Vectors, colours given as numbers and rotations go through ReadNumbers, so array
 * length, element types and float range are checked in one place. VecJson builds on FloatJson for
 * the way out, and DidYouMean supplies the hint for messages about unknown names.
 */
#include "engine/level/JsonValues.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace th {

namespace {

// Collects into a local array first, so a bad third element leaves out untouched even though two
// good ones came before it. That array has room for four, so count must not exceed 4.
std::string ReadNumbers(const nlohmann::json& j, float* out, int count) {
    std::string expected = "expected " + std::to_string(count) + " numbers";
    if (!j.is_array() || j.size() != static_cast<size_t>(count)) return expected + ", " + DescribeJson(j);
    float values[4];
    for (int i = 0; i < count; ++i) {
        const nlohmann::json& e = j[static_cast<size_t>(i)];
        if (!e.is_number()) return expected + ", element " + std::to_string(i) + " " + DescribeJson(e);
        double d = e.get<double>();
        values[i] = static_cast<float>(d);
        // Tested after narrowing: 1e39 is a finite double but lies beyond the float range, so it
        // is refused here.
        if (!std::isfinite(values[i])) return expected + ", element " + std::to_string(i) + " is out of range";
    }
    std::copy(values, values + count, out);
    return {};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps a single row of the distance table: until row[j] is overwritten it is the cell above,
// row[j - 1] is the cell to the left, and diagonal saves the old row[j - 1]. Case is ignored, so
// "Layr" against "layer" needs one insertion and gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string ReadJson(const nlohmann::json& j, bool& value) {
    if (!j.is_boolean()) return "expected true or false, " + DescribeJson(j);
    value = j.get<bool>();
    return {};
}

std::string ReadJson(const nlohmann::json& j, int& value) {
    // Must come before the signed test: is_number_integer is also true for unsigned values, and
    // one above the int64_t range would turn negative when read as int64_t.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT_MAX)) return "the whole number " + j.dump() + " is out of range";
        value = static_cast<int>(u);
        return {};
    }
    if (j.is_number_integer()) {
        int64_t i = j.get<int64_t>();
        if (i < INT_MIN || i > INT_MAX) return "the whole number " + j.dump() + " is out of range";
        value = static_cast<int>(i);
        return {};
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // Accepts 3.0 as 3 and refuses 2.5. The range test below has to precede the cast, because
        // converting a double that does not fit an int is undefined.
        if (d != std::trunc(d)) return "expected a whole number, " + DescribeJson(j);
        if (d < INT_MIN || d > INT_MAX) return "the whole number " + j.dump() + " is out of range";
        value = static_cast<int>(d);
        return {};
    }
    return "expected a whole number, " + DescribeJson(j);
}

std::string ReadJson(const nlohmann::json& j, float& value) {
    if (!j.is_number()) return "expected a number, " + DescribeJson(j);
    float f = static_cast<float>(j.get<double>());
    if (!std::isfinite(f)) return "the number " + j.dump() + " is out of range";
    value = f;
    return {};
}

std::string ReadJson(const nlohmann::json& j, std::string& value) {
    if (!j.is_string()) return "expected a string, " + DescribeJson(j);
    value = j.get<std::string>();
    return {};
}

std::string ReadJson(const nlohmann::json& j, glm::vec2& value) { return ReadNumbers(j, &value.x, 2); }
std::string ReadJson(const nlohmann::json& j, glm::vec3& value) { return ReadNumbers(j, &value.x, 3); }

std::string ReadJson(const nlohmann::json& j, glm::vec4& value) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        const char* expected = "expected a colour \"#rrggbb\" or \"#rrggbbaa\", ";
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return expected + DescribeJson(j);
        // Alpha starts at 1 because the short form has no digits for it: "#ff8000" fills 255/255,
        // 128/255 and 0/255 and leaves the fourth channel alone.
        float channels[4] = {1, 1, 1, 1};
        for (size_t i = 1, c = 0; i < s.size(); i += 2, ++c) {
            int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
            if (hi < 0 || lo < 0) return expected + DescribeJson(j);
            channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        value = {channels[0], channels[1], channels[2], channels[3]};
        return {};
    }
    if (!j.is_array()) return "expected 4 numbers or a colour \"#rrggbb\", " + DescribeJson(j);
    return ReadNumbers(j, &value.x, 4);
}

std::string ReadJson(const nlohmann::json& j, glm::quat& value) {
    if (j.is_array() && j.size() == 4) {
        float q[4];
        std::string problem = ReadNumbers(j, q, 4);
        if (!problem.empty()) return problem;
        // The glm constructor takes w first, while the JSON order is x, y, z, w.
        glm::quat r(q[3], q[0], q[1], q[2]);
        float length = glm::length(r);
        // The negated comparison also catches a NaN length, and it keeps the division below away
        // from zero.
        if (!(length > 1e-6f)) return "a quaternion [x, y, z, w] must not be all zeros";
        value = r / length;
        return {};
    }
    glm::vec3 euler;
    std::string problem = ReadNumbers(j, &euler.x, 3);
    if (!problem.empty()) return "expected Euler angles [x, y, z] in degrees or a quaternion [x, y, z, w], " + DescribeJson(j);
    value = EulerDegreesToQuat(euler);
    return {};
}

glm::quat EulerDegreesToQuat(const glm::vec3& degrees) {
    glm::vec3 r = glm::radians(degrees);
    return glm::normalize(glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
                          glm::angleAxis(r.z, glm::vec3(0, 0, 1)));
}

nlohmann::json FloatJson(float value) {
    if (!std::isfinite(value)) return nullptr;
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Reading the printed digits back as a double is what keeps them short: 0.1f prints as "0.1"
    // and becomes the double 0.1, where a direct conversion would carry the float's rounding error
    // into the output.
    double d = 0;
    std::from_chars(buffer, result.ptr, d);
    // Whole values are written as integers, so 2.0f gives 2. The limit keeps the cast well inside
    // int64_t.
    if (d == std::trunc(d) && std::fabs(d) < 9e15) return static_cast<int64_t>(d);
    return d;
}

nlohmann::json VecJson(const float* values, int count) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < count; ++i) out.push_back(FloatJson(values[i]));
    return out;
}

std::string DescribeJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return "got null";
        case nlohmann::json::value_t::boolean: return j.get<bool>() ? "got true" : "got false";
        case nlohmann::json::value_t::string: {
            const std::string& s = j.get_ref<const std::string&>();
            if (s.size() > 40) return "got a string of " + std::to_string(s.size()) + " characters";
            return "got " + j.dump();
        }
        case nlohmann::json::value_t::array:
            return j.empty() ? "got an empty array" : "got an array of " + std::to_string(j.size());
        case nlohmann::json::value_t::object: return "got an object";
        case nlohmann::json::value_t::binary: return "got binary data";
        case nlohmann::json::value_t::discarded: return "got nothing";
        default: return "got " + j.dump();
    }
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    // No name is this long; comparing a huge one against every candidate would take seconds.
    if (word.size() > kMaxSuggestedNameLength) return {};
    const std::string* best = nullptr;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& c : candidates) {
        size_t d = EditDistance(word, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    // The tolerance grows with the word: 5 letters allow a distance of 2, 12 letters allow 4. On a
    // tie the earlier candidate wins, because only a smaller distance replaces it.
    if (!best || bestDistance > std::max<size_t>(2, word.size() / 3)) return {};
    return " (did you mean \"" + *best + "\"?)";
}

}  // namespace th
