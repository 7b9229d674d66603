/*
 * Turns script text into checked Steps before any of them runs. splitWords breaks a line into
 * words, handling quotes and escapes, and parseStep checks the verb's positional arguments and
 * parses its NAME=VALUE fields. Every parse helper throws UsageError on a value it cannot read. A
 * field is either a header name, a typed parameter at an offset (i32@8=5), or, for send only, a
 * parameter named in the operation table, which namedField turns into a typed field. Values are
 * parsed here only so bad input fails early; Peer parses them again with the same helpers when the
 * step runs.
 */
#include "tools/peer_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <span>

#include "messaging/message.h"
#include "messaging/message_text.h"
#include "messaging/operation_table.h"

namespace talvane::peer {

long long parseInteger(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts 0x hex and leading-zero octal: "0x10" is 16 and "010" is 8. errno catches
    // values beyond long long.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0) throw UsageError("not a number: " + text);
    return v;
}

std::int32_t parseInt32(const std::string& text) {
    const long long v = parseInteger(text);
    // Both the signed and the unsigned 32-bit range are accepted; the casts keep the bits, so
    // 0xFFFFFFFF becomes -1.
    if (v < INT32_MIN || v > UINT32_MAX) throw UsageError("out of range: " + text);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

double parseReal(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Trailing characters are refused, so "1.5x" fails, and so does an empty text.
    if (text.empty() || *end != '\0') throw UsageError("not a number: " + text);
    return v;
}

std::int32_t parseProcess(const std::string& text) {
    const auto p = ProcessFromText(text);
    if (!p) throw UsageError("no such process: " + text);
    return *p;
}

std::int32_t parseOp(const std::string& text, std::initializer_list<std::int32_t> preferred) {
    const auto op = OpFromText(text, std::span<const std::int32_t>(preferred.begin(), preferred.size()));
    if (!op) throw UsageError("no such operation: " + text);
    return *op;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A quote starts or continues a word: ab"c d" gives the single word abc d, and "" gives an
        // empty word.
        if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash that is the line's last character is kept as it is; the quote is
                // then unterminated and throws below.
                if (line[i] != '\\' || i + 1 >= line.size()) {
                    word += line[i];
                    continue;
                }
                const char e = line[++i];
                if (e == '0') {
                    word += '\0';
                } else if (e == 'n') {
                    word += '\n';
                } else if (e == 'x') {
                    // Exactly two hex digits: the closing quote is never one of them.
                    const std::string digits = line.substr(i + 1, 2);
                    const auto hex = [](char d) { return std::isxdigit(static_cast<unsigned char>(d)) != 0; };
                    if (digits.size() != 2 || !hex(digits[0]) || !hex(digits[1]))
                        throw UsageError("bad escape \\x" + digits.substr(0, digits.find('"')) +
                                         " (\\xHH takes two hex digits)");
                    word += static_cast<char>(std::stoi(digits, nullptr, 16));
                    i += 2;
                } else {
                    word += e;
                }
            }
            // Otherwise i sits on the closing quote, and the loop's ++i steps past it.
            if (i >= line.size()) throw UsageError("unterminated quote");
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// ---- fields and steps ----------------------------------------------------------------------

namespace {

Field parseField(const std::string& word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) throw UsageError("expected NAME=VALUE: " + word);
    Field f;
    f.name = word.substr(0, eq);
    f.value = word.substr(eq + 1);
    const std::size_t at = f.name.find('@');
    if (at != std::string::npos) {
        // An @ in the name gives the parameter's byte offset: i32@8=5 writes 5 at P+8.
        const long long offset = parseInteger(f.name.substr(at + 1));
        f.name = f.name.substr(0, at);
        if (offset < 0 || offset >= static_cast<long long>(CMessage::kParamsSize))
            throw UsageError("offset outside P+0..P+159: " + word);
        f.offset = static_cast<std::size_t>(offset);
        // Only the four typed names take an offset.
        if (f.name != "i32" && f.name != "f64" && f.name != "f32" && f.name != "text")
            throw UsageError("unknown parameter type: " + word);
    }
    static const char* known[] = {"i32",  "f64",   "f32",    "text", "count", "error", "extra",
                                  "flag1", "flag2", "serial", "from", "to",    "op"};
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return f.name == k; }))
        throw UsageError("unknown field: " + word);
    return f;
}

bool isHeaderOrTypedField(const std::string& word) {
    // send uses this to tell raw fields from parameters named in the operation table; any name
    // with @ counts as typed.
    const std::string name = word.substr(0, word.find('='));
    if (name.find('@') != std::string::npos) return true;
    static const char* header[] = {"count", "error", "extra", "flag1", "flag2", "serial", "from", "to", "op"};
    return std::any_of(std::begin(header), std::end(header), [&](const char* k) { return name == k; });
}

std::string fieldNames(std::span<const OpField> fields) {
    std::string names;
    for (const OpField& f : fields) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names.empty() ? "none" : names;
}

// A parameter given by name ("az=90", "target=laser") as the typed field at its offset.
Field namedField(const std::string& word, std::int32_t op) {
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const OperationInfo* info = FindOperation(op);
    const OpField* field = info != nullptr ? FindField(info->params, name) : nullptr;
    if (field == nullptr)
        throw UsageError(std::string(OpName(op)) + " has no parameter " + name + " (it takes: " +
                         fieldNames(info != nullptr ? info->params : std::span<const OpField>{}) + ")");
    // The value may be a number or one of the field's value names, and comes back as text for the
    // field's type.
    const auto value = FieldValueText(*field, word.substr(eq + 1));
    if (!value) {
        std::string words;
        for (const ValueName& v : field->values) words += " " + std::string(v.name);
        throw UsageError("not a value of " + name + ": " + word.substr(eq + 1) +
                         (words.empty() ? "" : " (a number, or one of:" + words + ")"));
    }
    static const char* const typeNames[] = {"i32", "f64", "f32", "text"};
    // The table is indexed by the field's type value, so its order must follow that type's order.
    return Field{typeNames[static_cast<int>(field->type)], field->offset, *value};
}

// Checks the value's syntax now, so that a script with a typo fails before it runs.
void checkFieldValue(const Field& f) {
    if (f.name == "f64" || f.name == "f32") {
        parseReal(f.value);
    } else if (f.name == "from" || f.name == "to") {
        parseProcess(f.value);
    } else if (f.name == "serial") {
        // last stands for the serial of the latest send and is resolved only when the step runs.
        if (f.value != "last") parseInt32(f.value);
    } else if (f.name == "op") {
        // No preferred range is given, since only whether the name exists matters at this point.
        parseOp(f.value, {});
    } else if (f.name != "text") {
        parseInt32(f.value);
    }
}

bool fieldAllowed(const std::string& verb, const std::string& field) {
    if (verb == "wait") return field == "op" || field == "from" || field == "serial";
    if (verb == "serve-position") return field == "count";
    // send takes to and op from its positional arguments, and reply addresses the sender of the
    // taken message.
    if (verb == "send" || verb == "reply") return field != "to" && field != "op";
    return true;  // expect checks every field
}
}  // namespace

bool isStepLine(const std::string& text) {
    // Blank lines, and lines whose first non-blank character is #, are not steps.
    const std::size_t start = text.find_first_not_of(" \t\r");
    return start != std::string::npos && text[start] != '#';
}

Step parseStep(const std::string& text, const std::string& where) {
    const std::vector<std::string> words = splitWords(text);
    if (words.empty()) throw UsageError("empty step");
    Step s;
    s.verb = words[0];
    s.where = where;
    // positional is the fewest plain words the verb needs, and maxPositional the most it accepts.
    std::size_t positional = 0;
    std::size_t maxPositional = 0;
    bool takesFields = false;
    if (s.verb == "send") {
        positional = maxPositional = 2;
        takesFields = true;
    } else if (s.verb == "reply") {
        takesFields = true;
    } else if (s.verb == "expect" || s.verb == "wait" || s.verb == "serve-position") {
        maxPositional = s.verb == "expect" ? 0 : 1;
        takesFields = true;
    } else if (s.verb == "logdir") {
        positional = 4;
        maxPositional = 5;
    } else if (s.verb == "sleep" || s.verb == "wake") {
        positional = maxPositional = 1;
    } else if (s.verb == "poke") {
        positional = maxPositional = 2;
    } else if (s.verb == "burst") {
        positional = 3;
        maxPositional = 4;
    } else if (s.verb == "echo") {
        // echo keeps every word as it is, = signs included.
        for (std::size_t i = 1; i < words.size(); ++i) s.args.push_back(words[i]);
        return s;
    } else if (s.verb != "drain" && s.verb != "status" && s.verb != "reset" && s.verb != "dump") {
        throw UsageError("unknown step: " + s.verb);
    }
    bool byName = false;
    bool countGiven = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // logdir's texts may contain =, so its words are never treated as fields.
        const bool isField = words[i].find('=') != std::string::npos && s.verb != "logdir";
        if (!isField && s.args.size() < maxPositional) {
            s.args.push_back(words[i]);
        } else if (isField && s.verb == "send" && s.args.size() == 2 && !isHeaderOrTypedField(words[i])) {
            s.fields.push_back(namedField(words[i], parseOp(s.args[1], {parseProcess(s.args[0])})));
            byName = true;
        } else if (isField && takesFields) {
            s.fields.push_back(parseField(words[i]));
            countGiven = countGiven || s.fields.back().name == "count";
            checkFieldValue(s.fields.back());
            if (!fieldAllowed(s.verb, s.fields.back().name))
                throw UsageError(s.verb + " takes no " + s.fields.back().name + "=");
        } else {
            throw UsageError("unexpected word in " + s.verb + ": " + words[i]);
        }
    }
    if (s.args.size() < positional) throw UsageError(s.verb + " needs more arguments");
    // The op name is checked now for send and for burst.
    if (s.verb == "send" || s.verb == "burst") parseOp(s.args[1], {parseProcess(s.args[0])});
    if (byName) {
        // A send by name fills the parameters left out that have a default, and counts them all,
        // unless the step says otherwise (given fields come later and win).
        const OperationInfo* info = FindOperation(parseOp(s.args[1], {parseProcess(s.args[0])}));
        std::vector<Field> implied;
        for (const OpField& f : info->params)
            if (!f.defaultValue.empty())
                implied.push_back(namedField(std::string(f.name) + "=" + std::string(f.defaultValue), info->op));
        // The implied count is the number of parameters the operation lists, whether or not each
        // was given.
        if (!countGiven) implied.push_back(Field{"count", 0, std::to_string(info->params.size())});
        s.fields.insert(s.fields.begin(), implied.begin(), implied.end());
    }
    if (s.verb == "wake" && parseProcess(s.args[0]) > 4) throw UsageError("wake takes a process 0 to 4");
    if (s.verb == "poke") {
        if (parseInteger(s.args[0]) < 0) throw UsageError("poke OFFSET must not be negative");
        parseInt32(s.args[1]);
    }
    if (s.verb == "burst") {
        if (parseProcess(s.args[0]) > 4) throw UsageError("burst goes to a process 0 to 4");
        if (parseInteger(s.args[2]) < 1) throw UsageError("burst N must be at least 1");
        if (s.args.size() > 3 && parseInteger(s.args[3]) < 1) throw UsageError("burst WINDOW must be at least 1");
    }
    if (s.verb == "sleep" || ((s.verb == "wait" || s.verb == "serve-position") && !s.args.empty()))
        parseInteger(s.args[0]);
    if (s.verb == "logdir") {
        parseProcess(s.args[0]);
        parseInt32(s.args[3]);
        // 156 is the most that fits in the parameters after logdir's 4-byte header word.
        if (s.args.size() > 4 && (parseInteger(s.args[4]) < 1 || parseInteger(s.args[4]) > 156))
            throw UsageError("logdir CHUNK must be 1 to 156");
    }
    return s;
}

}  // namespace talvane::peer
