/*
 * Turns the lists tavrik.h declares as macros into one text, a line per entry: a kind word, a
 * name, then a value where the kind has one. Each list is expanded through a short-lived line
 * macro that appends to the same string, so a new list entry appears without a change here.
 * Options are read from the kDetectOptions table instead, in a loop.
 */
#include "runtime/interface.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrik {

namespace {

std::string lower(const char *name) {
    std::string out(name);
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast first.
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The words of a list, each after one space.
std::string words(const char *list) {
    std::string out;
    bool in_word = false;
    for (const char *c = list; *c != '\0'; ++c) {
        const bool letter = *c != ' ';
        // The space goes in only where a word begins, so runs of spaces collapse ("a  b" gives " a
        // b") and an empty list adds nothing after the option's default.
        if (letter && !in_word) out += ' ';
        if (letter) out += *c;
        in_word = letter;
    }
    return out;
}

// A value in the fewest digits that read back to the same double; whole
// numbers in full.
std::string exact(double value) {
    char digits[32];
    // The magnitude test comes first: it keeps the casts to long long in range and turns away NaN
    // and infinities.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<long long>(value));
    for (int precision = 1;; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*g", precision, value);
        // 0.25 prints as 0.2 at precision 1, which reads back differently, then as 0.25 at 2.
        // Seventeen digits identify any double, and that cap also ends the loop for NaN, which
        // equals nothing.
        if (std::strtod(digits, nullptr) == value || precision == 17) return digits;
    }
}

}  // namespace

std::string interface_text() {
    std::string text;
#define TAVRIK_KERNEL_LINE_(NAME, name) text += "kernel " #name " " + std::to_string(TAVRIK_KERNEL_##NAME) + "\n";
    TAVRIK_KERNEL_LIST(TAVRIK_KERNEL_LINE_)
#undef TAVRIK_KERNEL_LINE_
#define TAVRIK_ESTIMATE_LINE_(NAME, name) text += "estimate " #name " " + std::to_string(TAVRIK_NOISE_##NAME) + "\n";
    TAVRIK_NOISE_ESTIMATE_LIST(TAVRIK_ESTIMATE_LINE_)
#undef TAVRIK_ESTIMATE_LINE_
#define TAVRIK_AROUND_LINE_(NAME, name) text += "around " #name " " + std::to_string(TAVRIK_AROUND_##NAME) + "\n";
    TAVRIK_AROUND_LIST(TAVRIK_AROUND_LINE_)
#undef TAVRIK_AROUND_LINE_
    for (const DeclaredOption &option : kDetectOptions)
        text +=
            "option " + lower(option.name) + " " + std::to_string(option.default_value) + words(option.codes) + "\n";
#define TAVRIK_CHOSEN_LINE_(NAME) text += "chosen " + lower(#NAME) + "\n";
    TAVRIK_CHOSEN_FIELD_LIST(TAVRIK_CHOSEN_LINE_)
#define TAVRIK_MODEL_LINE_(NAME) text += "model " + lower(#NAME) + "\n";
    TAVRIK_MODEL_LIST(TAVRIK_MODEL_LINE_)
#undef TAVRIK_MODEL_LINE_
#undef TAVRIK_CHOSEN_LINE_
#define TAVRIK_CONSTANT_LINE_(NAME) text += "constant " + lower(#NAME) + " " + exact(TAVRIK_##NAME) + "\n";
    TAVRIK_CONSTANT_LIST(TAVRIK_CONSTANT_LINE_)
#undef TAVRIK_CONSTANT_LINE_
    return text;
}

}  // namespace tavrik
