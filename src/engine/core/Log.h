#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace th {

enum class LogLevel { Debug, Info, Warning, Error };

// Process-wide log. Debug lines reach stderr only when verbose; warnings and errors always do.
// A sink (tests, the scenario runner) sees every line of every level.
namespace Log {
using Sink = std::function<void(LogLevel, std::string_view)>;

void Write(LogLevel level, std::string_view text);
inline void Debug(std::string_view text) { Write(LogLevel::Debug, text); }
inline void Info(std::string_view text) { Write(LogLevel::Info, text); }
inline void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
inline void Error(std::string_view text) { Write(LogLevel::Error, text); }

void SetVerbose(bool verbose);
bool IsVerbose();
// True when a line of this level reaches anyone (stderr or a sink); hot code checks it before
// building a line nobody would read.
bool Enabled(LogLevel level);
// Adds a sink; returns an id for RemoveSink.
int AddSink(Sink sink);
void RemoveSink(int id);
}  // namespace Log

}  // namespace th
