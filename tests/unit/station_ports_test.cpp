// The completion port builds every completion record the devices send: these are the bytes
// the coordinator matches on, whichever device answers.

#include "app/station_ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "message_area_fixture.h"
#include "messaging/message.h"
#include "messaging/message_area.h"

namespace talvane {
namespace {

class CompletionPortTest : public test::MessageAreaFixture {
protected:
    // Takes the first message queued for Dirvo, or nullopt when there is none. It serves both to
    // read a record and to show that no second record was queued.
    std::optional<CMessage> toDirvo() {
        CMessage m;
        if (!area.DequeueFirst(toInt(ProcessId::Dirvo), m)) return std::nullopt;
        return m;
    }
    // Copies the first 160 parameter bytes, so whole payloads, unused bytes included, compare as
    // vectors.
    static std::vector<std::uint8_t> parameterBytes(const CMessage& m) {
        return {m.params(), m.params() + 160};
    }

    AreaCompletionPort port{area};
};

// finished addresses op 2 to Dirvo, passing serial and error through unchanged. With no fields it
// sends paramCount 0. With four fields it stores four doubles and paramCount 4.
TEST_F(CompletionPortTest, FinishedIsOpTwoToDirvoWithTheSerialErrorAndFields) {
    struct Case {
        const char* what;
        std::int32_t serial;
        std::int32_t error;
        std::vector<double> fields;
    } cases[] = {
        {"a mechanism that arrived", 41, 0, {}},
        {"a SkyScan move that failed", 77, 1, {}},
        {"a pulse-driven move with its counts and angles", 701, 0, {3.0, 6.0, 150.25, -45.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(port.attached());
        if (c.fields.empty()) {
            EXPECT_EQ(port.finished(c.serial, c.error), 0);
        } else {
            EXPECT_EQ(port.finished(c.serial, c.error, {c.fields[0], c.fields[1], c.fields[2], c.fields[3]}), 0);
        }
        const std::optional<CMessage> m = toDirvo();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->to(), toInt(ProcessId::Dirvo));
        EXPECT_EQ(m->from(), toInt(ProcessId::Talvane));
        EXPECT_EQ(m->serial(), c.serial);
        EXPECT_EQ(m->op(), 2);
        EXPECT_EQ(m->error(), c.error);
        EXPECT_EQ(m->extra(), 0);
        EXPECT_EQ(m->flag1(), 0);
        EXPECT_EQ(m->flag2(), 0);
        EXPECT_EQ(m->paramCount(), static_cast<std::int32_t>(c.fields.size()));
        // The fields as little-endian doubles at P+0, P+8, ...; every other byte 0.
        CMessage expected;
        // expected is a default CMessage with only the doubles set. The comparison therefore also
        // checks every byte the record leaves unset.
        for (std::size_t i = 0; i < c.fields.size(); ++i) expected.setDoubleAt(8 * i, c.fields[i]);
        EXPECT_EQ(parameterBytes(*m), parameterBytes(expected));
        EXPECT_FALSE(toDirvo()) << "one record only";
    }
}

// answerNow keeps the request's op, serial and parameters, but sends it from Talvane to Dirvo
// whatever its original sender.
TEST_F(CompletionPortTest, AnswerNowSendsTheRequestItselfToDirvo) {
    CMessage request;
    request.setFrom(ProcessId::Sifra);  // whoever asked, the answer goes to Dirvo
    request.setTo(ProcessId::Talvane);
    request.setOp(MessageOp::Scene);
    request.setSerial(12);
    request.setError(0);
    request.setParamCount(1);
    request.setInt32At(0, 1);
    EXPECT_EQ(port.answerNow(request), 0);

    const std::optional<CMessage> m = toDirvo();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->to(), toInt(ProcessId::Dirvo));
    EXPECT_EQ(m->from(), toInt(ProcessId::Talvane));
    EXPECT_EQ(m->op(), toInt(MessageOp::Scene));
    EXPECT_EQ(m->serial(), 12);
    EXPECT_EQ(m->paramCount(), 1);
    EXPECT_EQ(m->int32At(0), 1);
}

// A port on an area that was never attached reports attached() as false, and finished returns
// nonzero instead of queuing anything.
TEST(CompletionPortAlone, NobodyIsAnsweredWithoutTheArea) {
    CMessageArea standAlone;  // never attached
    AreaCompletionPort port(standAlone);
    EXPECT_FALSE(port.attached());
    EXPECT_NE(port.finished(5, 0), 0);
}

}  // namespace
}  // namespace talvane
