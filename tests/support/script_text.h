// Stand-in script modules for benchmarks: text of a given size that brotli (quality 11) stores at
// about 30% of its size, as it does the real page's modules. Keywords, punctuation and a module's
// own names repeat, a few literals vary; the same generator state gives the same text.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

inline std::string script_text(std::size_t size, std::mt19937& random) {
  static const char* const kWords[] = {"const ", "return ", "function ", "export ", "import ",   "if (", ") {\n",
                                       "}\n",    " === ",   " => ",      "this.",   "await ",    "null", "undefined",
                                       ".map(",  ".then(",  "useState(", "props.",  "document.", ", ",   ";\n",
                                       "\"",     "=",       "(",         ")"};
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
  // A module's own names, most tokens reusing a few of them, as in real (minified) modules.
  std::vector<std::string> names(400);
  for (auto& name : names)
    for (int n = 1 + static_cast<int>(random() % 10); n > 0; --n) name.push_back(kAlphabet[random() % 53]);
  std::string text;
  text.reserve(size + 32);
  while (text.size() < size) {
    const unsigned pick = random() % 100;
    if (pick < 5) {  // a fresh literal
      for (int n = 2 + static_cast<int>(random() % 7); n > 0; --n) text.push_back(kAlphabet[random() % 64]);
    } else if (pick < 40) {  // a name, the first ones far more often than the last
      const double u = std::generate_canonical<double, 32>(random);
      text += names[static_cast<std::size_t>(u * u * u * double(names.size()))];
    } else {
      text += kWords[random() % std::size(kWords)];
    }
  }
  text.resize(size);
  return text;
}

}  // namespace testing_support
