#pragma once
// How a device tells the coordinator (Dirvo) that the operation it asked for has ended,
// without knowing the message area: the completion record (op 2) carries the request's
// serial, the error and, for some operations, a few doubles; or, when there was nothing to
// wait for, the request itself goes back at once.

#include <cstdint>
#include <initializer_list>

namespace talvane {

class CMessage;

class CompletionPort {
public:
    virtual ~CompletionPort() = default;

    // Whether anyone can be answered at all (the coordinator's area is attached).
    virtual bool attached() const = 0;
    // The completion record to Dirvo: op 2, `serial`, `error`, extra 0, and `fields` as
    // doubles at P+0, P+8, ... with paramCount their number. Returns the queue's result.
    virtual int finished(std::int32_t serial, std::int32_t error, std::initializer_list<double> fields = {}) = 0;
    // The request returned to Dirvo as it stands (its error set by the caller): the answer
    // of an operation that had nothing to do. Returns the queue's result.
    virtual int answerNow(CMessage& request) = 0;
};

}  // namespace talvane
