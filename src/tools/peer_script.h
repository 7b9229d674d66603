#pragma once
// talvane-peer's steps as written in a script, with -e or on the command line: the words of a
// line, the fields of send, reply and expect, and the checks each step gets before anything
// runs, so that a script with a typo fails before it has sent anything.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvane::peer {

// Bad input of the command line or of a step: exit status 2 before the steps run.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value words: C syntax for integers (0x.., 0..), a process or operation by name or
// number. Each throws UsageError on what it cannot take.
long long parseInteger(const std::string& text);
// -2^31 .. 2^32-1, the upper half taken as its 32-bit pattern.
std::int32_t parseInt32(const std::string& text);
double parseReal(const std::string& text);
std::int32_t parseProcess(const std::string& text);
// A name is looked up first among the operations of the `preferred` processes.
std::int32_t parseOp(const std::string& text, std::initializer_list<std::int32_t> preferred);

// Splits a step into words; "..." keeps blanks and takes escapes.
std::vector<std::string> splitWords(const std::string& line);

// One "name=value" or "type@offset=value" word of send, reply or expect.
struct Field {
    std::string name;  // i32, f64, f32, text, count, error, extra, flag1, flag2, serial, from, to, op
    std::size_t offset = 0;
    std::string value;
};

struct Step {
    std::string verb;
    std::vector<std::string> args;
    std::vector<Field> fields;
    std::string where;  // "FILE:LINE", "-e N" or "command line", for messages
};

// Whether a script line holds a step: blank lines and those starting with # do not.
bool isStepLine(const std::string& text);

// One step, checked as far as it can be without the area; throws UsageError.
Step parseStep(const std::string& text, const std::string& where);

}  // namespace talvane::peer
