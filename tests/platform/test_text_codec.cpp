/*
 * Checks conversion between QString and named code pages, what happens to characters or bytes a
 * page lacks, and how text of unknown encoding is told apart as UTF-8 or CP1252.
 */
#include "platform/TextCodec.h"

#include "QtPrinters.h"
#include <gtest/gtest.h>

namespace {
const QString kAccents = QStringLiteral("Ação çÇ éÉ ãõ ü");
}

TEST(TextCodec, RoundTripsPortugueseThroughEveryCodePage)
{
    struct Case { const char* cp; QByteArray cao; } cases[] = {
        // "ção" in each code page
        {"CP1252", "\xE7\xE3o"},
        {"windows-1252", "\xE7\xE3o"},
        {"CP850", "\x87\xC6o"},
        {"cp437", "\x87?o"},      // CP437 has no 'ã'
        {"CP860", "\x87\x84o"},
        {"CP852", "\x87?o"},      // nor CP852
        {"UTF-8", "\xC3\xA7\xC3\xA3o"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::fromUnicode(QStringLiteral("ção"), c.cp), c.cao) << c.cp;
        // A '?' in the expected bytes marks a page without 'ã'. The sample contains that letter
        // too, so it could not come back whole.
        if (!c.cao.contains('?')) {
            EXPECT_EQ(kv::toUnicode(kv::fromUnicode(kAccents, c.cp), c.cp), kAccents) << c.cp;
        }
    }
}

TEST(TextCodec, MissingCharactersBecomeQuestionMarksWithoutLosingTheRest)
{
    EXPECT_EQ(kv::fromUnicode(QStringLiteral("a€b中c"), "CP850"), QByteArray("a?b?c"));
    EXPECT_EQ(kv::fromUnicode(QStringLiteral("R$ 5€"), "CP1252"), QByteArray("R$ 5\x80"));
    // The emoji takes two UTF-16 units but must give a single question mark.
    EXPECT_EQ(kv::fromUnicode(QString::fromUcs4(U"x\U0001F600y"), "CP1252"), QByteArray("x?y"));
    // Bytes CP1252 leaves undefined still come through, one character each.
    EXPECT_EQ(kv::toUnicode(QByteArray("a\x81" "b"), "CP1252"), QStringLiteral("a\u0081b"));
}

TEST(TextCodec, TellsUtf8FromCp1252)
{
    EXPECT_TRUE(kv::isValidUtf8("plain"));
    EXPECT_TRUE(kv::isValidUtf8("S\xC3\xA3o"));
    EXPECT_FALSE(kv::isValidUtf8("S\xE3o"));          // CP1252 'ã'
    EXPECT_FALSE(kv::isValidUtf8("\xC0\xAF"));        // overlong '/'
    EXPECT_FALSE(kv::isValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(kv::isValidUtf8("ab\xC3"));          // cut short

    EXPECT_EQ(kv::decodeUtf8OrCp1252("S\xC3\xA3o Jos\xC3\xA9"), QStringLiteral("São José"));
    // A leading byte order mark is dropped.
    EXPECT_EQ(kv::decodeUtf8OrCp1252("\xEF\xBB\xBFS\xC3\xA3o"), QStringLiteral("São"));
    // One invalid sequence makes the whole text read as CP1252.
    EXPECT_EQ(kv::decodeUtf8OrCp1252("S\xE3o Jos\xE9"), QStringLiteral("São José"));
}
