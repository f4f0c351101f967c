#include "engine/core/Log.h"

#include <cstdio>
#include <map>
#include <vector>

#include "engine/core/Text.h"

namespace th::Log {
namespace {
bool g_verbose = false;
std::map<int, Sink>& Sinks() {
    static std::map<int, Sink> sinks;
    return sinks;
}
int g_nextSink = 1;
const char* Prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "";
}
}  // namespace

void Write(LogLevel level, std::string_view text) {
    // Lines end up in JSON dumps and terminals: a broken byte quoted from a bad file must not
    // make them unwritable.
    std::string valid;
    if (!IsValidUtf8(text)) {
        valid = ValidUtf8(text);
        text = valid;
    }
    if (level != LogLevel::Debug || g_verbose) {
        std::fprintf(stderr, "%s: %.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    }
    if (Sinks().empty()) return;
    // A sink may add or remove sinks while it runs.
    std::vector<Sink> sinks;
    for (auto& [id, sink] : Sinks()) sinks.push_back(sink);
    for (auto& sink : sinks) sink(level, text);
}

void SetVerbose(bool verbose) { g_verbose = verbose; }
bool IsVerbose() { return g_verbose; }
bool Enabled(LogLevel level) { return level != LogLevel::Debug || g_verbose || !Sinks().empty(); }

int AddSink(Sink sink) {
    Sinks()[g_nextSink] = std::move(sink);
    return g_nextSink++;
}
void RemoveSink(int id) { Sinks().erase(id); }

}  // namespace th::Log
