// docs/architecture.md shows code a newcomer copies. Each ```cpp block starts
// with a comment naming the file it is quoted from ("// examples/hello_pods/main.cpp");
// the rest of the block must stand in that file word for word, as consecutive
// lines, so the code shown is code the build compiles and the tests run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

const std::filesystem::path kRoot = TP_SOURCE_DIR;

struct Block {
  std::string lang;
  int line = 0;  // of the opening fence
  std::vector<std::string> lines;
};

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(TrimRight(l));
  return out;
}

std::vector<Block> FencedBlocks(const std::vector<std::string>& doc) {
  std::vector<Block> out;
  Block* open = nullptr;
  for (size_t i = 0; i < doc.size(); ++i) {
    const std::string& l = doc[i];
    if (l.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        out.push_back({l.substr(3), int(i + 1), {}});
        open = &out.back();
      }
    } else if (open) {
      open->lines.push_back(l);
    }
  }
  return out;
}

bool ContainsRun(const std::vector<std::string>& file, const std::vector<std::string>& run) {
  if (run.empty()) return true;
  for (size_t i = 0; i + run.size() <= file.size(); ++i) {
    size_t k = 0;
    while (k < run.size() && file[i + k] == run[k]) ++k;
    if (k == run.size()) return true;
  }
  return false;
}

// Where a block's quotation fails, or "" when it stands in its file.
std::string CheckQuote(const Block& b) {
  if (b.lines.empty() || b.lines[0].rfind("// ", 0) != 0) return "the first line does not name its file";
  std::filesystem::path file = kRoot / b.lines[0].substr(3);
  if (!std::filesystem::is_regular_file(file)) return "no file " + file.string();
  std::vector<std::string> body(b.lines.begin() + 1, b.lines.end());
  if (!ContainsRun(ReadLines(file), body)) return "the code is not in " + file.string() + " as shown";
  return "";
}

TEST(DocCode, EveryCppBlockIsQuotedFromACompiledFileAndEveryJsonBlockParses) {
  std::vector<std::string> doc = ReadLines(kRoot / "docs/architecture.md");
  ASSERT_FALSE(doc.empty());
  int cpp = 0;
  for (const Block& b : FencedBlocks(doc)) {
    if (b.lang == "cpp") {
      ++cpp;
      EXPECT_EQ(CheckQuote(b), "") << "docs/architecture.md:" << b.line;
    } else if (b.lang == "json") {
      std::ostringstream text;
      for (auto& l : b.lines) text << l << '\n';
      EXPECT_TRUE(nlohmann::json::accept(text.str())) << "docs/architecture.md:" << b.line;
    }
  }
  EXPECT_GT(cpp, 0);
}

// The check itself: a quotation that drifted from its file, or names none, fails.
TEST(DocCode, AQuoteThatDriftedFromItsFileFails) {
  const std::string file = "// examples/hello_pods/main.cpp";
  struct Case { std::vector<std::string> lines; bool ok; };
  for (const Case& c : {Case{{file, "int main() {"}, true},
                        Case{{file, "int main() {", "  tp::ContextOptions options;"}, true},
                        Case{{file, "int main() {", "  tp::ContextOptions settings;"}, false},
                        Case{{file, "  tp::ContextOptions options;", "int main() {"}, false},
                        Case{{"int main() {"}, false},
                        Case{{"// examples/nowhere.cpp", "int main() {"}, false}}) {
    Block b{"cpp", 1, c.lines};
    EXPECT_EQ(CheckQuote(b).empty(), c.ok) << c.lines.back();
  }
}

}  // namespace
