// The lists of tavrik.h as data: Call_Detect's options with their defaults
// and the names of their codes, read by the pipeline in C++ (codes by name,
// the largest of each option) and written out as text for the hosts, which
// do not read the header (Call_Interface).
#ifndef TAVRIK_RUNTIME_INTERFACE_H
#define TAVRIK_RUNTIME_INTERFACE_H

#include <tavrik.h>

#include <string>

namespace tavrik {

struct DeclaredOption {
    const char *name;  // as in TAVRIK_DETECT_<NAME>
    long long default_value;
    const char *codes;  // the codes' names from 0 up, separated by spaces
};

#define TAVRIK_DECLARED_OPTION_(NAME, value, codes) DeclaredOption{#NAME, value, codes},
inline constexpr DeclaredOption kDetectOptions[TAVRIK_DETECT_OPTIONS] = {
    TAVRIK_DETECT_OPTION_LIST(TAVRIK_DECLARED_OPTION_)};
#undef TAVRIK_DECLARED_OPTION_

namespace declared {
constexpr bool space(char c) { return c == ' '; }
constexpr bool same_word(const char *word, const char *name) {
    while (*word != '\0' && !space(*word) && *word == *name) ++word, ++name;
    return (*word == '\0' || space(*word)) && *name == '\0';
}
}  // namespace declared

// The code named `name` among `codes`, -1 when none is.
constexpr int code_named(const char *codes, const char *name) {
    int code = 0;
    for (const char *c = codes; *c != '\0';) {
        while (declared::space(*c)) ++c;
        if (*c == '\0') break;
        if (declared::same_word(c, name)) return code;
        while (*c != '\0' && !declared::space(*c)) ++c;
        ++code;
    }
    return -1;
}

// The code of an option of Call_Detect by its name; unknown names do not compile where it is constant.
constexpr int detect_code(int position, const char *name) {
    const int code = code_named(kDetectOptions[position].codes, name);
    return code >= 0 ? code : throw "no such code";
}

// The largest code of an option that names its codes; -1 for a count or a flag.
constexpr int largest_code(int position) {
    int words = 0;
    const char *codes = kDetectOptions[position].codes;
    for (const char *c = codes; *c != '\0'; ++c)
        if (!declared::space(*c) && (c == codes || declared::space(c[-1]))) ++words;
    return words - 1;
}

// Every list and constant of tavrik.h, one per line (see Call_Interface).
std::string interface_text();

}  // namespace tavrik

#endif
