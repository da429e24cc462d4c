// The committed performance report is one Markdown file with a section per benchmark between
// "<!-- name begin -->" and "<!-- name end -->"; each benchmark rewrites its own section.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace zelto_bench {

// A Markdown text built from printf-style pieces.
class ReportText {
public:
  template <typename... Values> void Add(const char *format, Values... values) {
    char piece[1024];
    std::snprintf(piece, sizeof piece, format, values...);
    last_ = piece;
    text_ += piece;
  }
  void Append(const std::string &more) { text_ += more; }
  const std::string &str() const { return text_; }
  // The piece added last: a table row to print as it is measured.
  const std::string &last() const { return last_; }

private:
  std::string text_, last_;
};

// The processor, its core count and the load average now, for the report: the figures are
// only comparable on a machine described the same way.
inline std::string MachineLine() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    const size_t colon = line.find(':');
    if (line.rfind("model name", 0) == 0 && colon != std::string::npos) {
      model = line.substr(colon + 2);
      break;
    }
  }
  std::ifstream loadavg("/proc/loadavg");
  double one = 0, five = 0;
  loadavg >> one >> five;
  char text[512];
  std::snprintf(text, sizeof text,
                "Measured on %s, %ld cores online, load average %.1f (1 min) / %.1f (5 min) when "
                "the part finished.\n",
                model.c_str(), sysconf(_SC_NPROCESSORS_ONLN), one, five);
  return text;
}

inline bool ReplaceReportSection(const std::string &path, const std::string &name,
                                 const std::string &text) {
  std::string document;
  {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    document = content.str();
  }
  const std::string begin = "<!-- " + name + " begin -->\n";
  const std::string end = "<!-- " + name + " end -->\n";
  const size_t from = document.find(begin);
  const size_t to = from == std::string::npos ? from : document.find(end, from);
  const std::string section = begin + text + end;
  if (from == std::string::npos || to == std::string::npos)
    document += (document.empty() || document.back() == '\n' ? "" : "\n") + section;
  else
    document.replace(from, to + end.size() - from, section);
  std::ofstream out(path);
  out << document;
  return static_cast<bool>(out);
}

} // namespace zelto_bench
