// How quenlark-dump's lines on standard error start: with the program's name,
// then the path they are about, as grep and ar word theirs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

constexpr std::string_view kProgramName = "quenlark-dump";

// What every mode says of an input that needs more memory than there is, as
// of a damaged one: the input is named, the run goes on with the next.
constexpr char kNotEnoughMemory[] = "not enough memory";

// What every mode says when what it printed did not all reach standard output.
constexpr char kCannotWriteOutput[] = "cannot write to standard output";

// "quenlark-dump: TEXT\n".
inline std::string MessageLine(std::string_view text) {
  std::string line(kProgramName);
  line += ": ";
  line += text;
  line += '\n';
  return line;
}

// "quenlark-dump: PATH: TEXT\n".
inline std::string MessageLine(std::string_view path, std::string_view text) {
  std::string line(path);
  line += ": ";
  line += text;
  return MessageLine(line);
}

// Writes `text` whole to standard error, after what standard output holds, so
// that it follows the lines it is about, also on one terminal.
inline void WriteMessages(std::string_view text) {
  if (text.empty()) return;
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
