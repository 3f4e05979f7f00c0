/*
 * Checks the Brazilian number text in both directions: formatting by mask, reading with a decimal
 * comma, rounding, and the short form. Rounding works on the decimal form of a number and takes
 * halves away from zero, and the tests choose values whose binary form would round the other way.
 * The last test feeds the short form back to the reader, which ties the two directions together.
 */
#include "platform/BrNumbers.h"

#include "QtPrinters.h"
#include <gtest/gtest.h>

TEST(BrNumbers, FormatsWithTheMoneyMasks)
{
    const QString m2 = QStringLiteral("###,###,##0.00");
    const QString m3 = QStringLiteral("###,###,##0.000");
    const QString m4 = QStringLiteral("###,###,##0.0000");
    // Masks use a comma for thousands and a point for decimals, while the output swaps them. 1.005
    // is stored slightly below its decimal form, so rounding the binary value would give 1,00
    // instead of 1,01. A second section serves negatives and a third zero; 0.001 rounds to zero at
    // two decimals and so takes the third.
    struct Case { QString mask; double v; const char* out; } cases[] = {
        {m2, 0, "0,00"},
        {m2, 1234567.891, "1.234.567,89"},
        {m2, -1234.5, "-1.234,50"},
        {m2, 0.005, "0,01"},           // half away from zero on the decimal form
        {m2, 1.005, "1,01"},
        {m2, 2.675, "2,68"},
        {m2, -0.005, "-0,01"},
        {m2, -0.004, "0,00"},          // no "-0,00"
        {m2, 999.995, "1.000,00"},     // carry into a new group
        {m2, 123456789012.345, "123.456.789.012,35"},
        {m3, 1.0005, "1,001"},
        {m3, 4.9999, "5,000"},
        {m4, 0.12345, "0,1235"},
        {QStringLiteral("0.##"), 10.5, "10,5"},
        {QStringLiteral("0.##"), 3, "3"},
        {QStringLiteral("#,##0.00;(#,##0.00)"), -1500, "(1.500,00)"},
        {QStringLiteral("0.00;-0.00;'zero'"), 0.001, "zero"},
        {QStringLiteral("'R$ '#,##0.00"), 1500, "R$ 1.500,00"},
        {QStringLiteral("000"), 7, "007"},
        {QStringLiteral("0"), 2.5, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::formatFloat(c.mask, c.v), QString::fromUtf8(c.out)) << c.mask.toStdString() << " " << c.v;
}

TEST(BrNumbers, ReadsTextAfterRemovingThePoints)
{
    // Points are dropped before reading, so 10.5 becomes 105. Words such as nan and inf, an
    // exponent without digits and a value beyond the range of a double are failures, not numbers.
    struct Case { const char* in; bool ok; double v; } cases[] = {
        {"1.234,56", true, 1234.56},
        {"10.5", true, 105},            // the point is a thousands separator
        {"0,6", true, 0.6},
        {" -3,5 ", true, -3.5},
        {"+2", true, 2},
        {",5", true, 0.5},
        {"1.234.567,891", true, 1234567.891},
        {"1,5E2", true, 150},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1,2,3", false, 0},
        {",", false, 0},
        {"-", false, 0},
        {"1E", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"1E999", false, 0},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a reader that leaves it untouched fails
        // the case.
        bool ok = !c.ok;
        const double v = kv::strToFloatBr(QString::fromUtf8(c.in), &ok);
        EXPECT_EQ(ok, c.ok) << c.in;
        EXPECT_DOUBLE_EQ(v, c.v) << c.in;
        // The fallback of -7 differs from the 0 that a failed read returns, which shows that the
        // default is really used.
        EXPECT_DOUBLE_EQ(kv::strToFloatBrDef(QString::fromUtf8(c.in), -7), c.ok ? c.v : -7) << c.in;
    }
}

TEST(BrNumbers, RoundsByFormattingAndWritesShortText)
{
    EXPECT_DOUBLE_EQ(kv::roundBr(0.005, 2), 0.01);
    EXPECT_DOUBLE_EQ(kv::roundBr(1.005, 2), 1.01);
    EXPECT_DOUBLE_EQ(kv::roundBr(-2.675, 2), -2.68);
    EXPECT_DOUBLE_EQ(kv::roundBr(1234567.891, 2), 1234567.89);
    EXPECT_DOUBLE_EQ(kv::roundBr(3.14159, 3), 3.142);
    // Half goes up to 3, where rounding to even would give 2.
    EXPECT_DOUBLE_EQ(kv::roundBr(2.5, 0), 3);
    EXPECT_DOUBLE_EQ(kv::roundBr(0.1 + 0.2, 2), 0.3);

    EXPECT_EQ(kv::floatToStrBr(10.5), QStringLiteral("10,5"));
    EXPECT_EQ(kv::floatToStrBr(3), QStringLiteral("3"));
    EXPECT_EQ(kv::floatToStrBr(-0.0), QStringLiteral("0"));
    // The sum is 0.30000000000000004 as a double; the short form drops that tail.
    EXPECT_EQ(kv::floatToStrBr(0.1 + 0.2), QStringLiteral("0,3"));
    // No thousands separators, unlike the masks.
    EXPECT_EQ(kv::floatToStrBr(1234567.891), QStringLiteral("1234567,891"));
    EXPECT_EQ(kv::floatToStrBr(1e20), QStringLiteral("1E20"));
    // What it writes, the reader takes back.
    for (double v : {10.5, -0.6, 1234567.891, 1e-7})
        EXPECT_DOUBLE_EQ(kv::strToFloatBr(kv::floatToStrBr(v)), v) << v;
}
