/*
 * Pins how the JSON wrappers write, read, parse and own their data. The tests build objects
 * through chained AddPair calls or from text, then compare the whole serialised output, so member
 * order and spacing count as behaviour. Particular attention goes to whether a child wrapper
 * shares its parent's data or copies it, and to who deletes a wrapper afterwards. Parsed roots are
 * held in unique_ptr because Parse hands ownership to the caller.
 */
#include "pix/KvJSON.h"

#include <gtest/gtest.h>
#include <memory>

TEST(KvJSON, MembersKeepFirstWrittenOrderAndReplaceInPlace)
{
    TKvJSONObject js;
    js.AddPair("zeta", 1).AddPair("alfa", QStringLiteral("a")).AddPair("meio", true);
    // Writing a name again replaces the value where it stands: "zeta" stays first and now holds 2.
    // It neither moves to the end nor appears twice.
    js.AddPair("zeta", 2);
    EXPECT_EQ(js.ToJSON(), R"({"zeta":2,"alfa":"a","meio":true})");
}

TEST(KvJSON, AddEmptyRules)
{
    struct Caso {
        std::function<void(TKvJSONObject&)> escreve;
        const char* esperado;
    };
    // The last argument says whether an empty value is still written, and leaving it out means
    // yes. With false, a null text, a zero of each number type shown and an invalid date-time
    // leave no member at all, while 3600 and 1.5 are written as usual. A zero that carries meaning
    // must therefore not be added with false.
    const std::vector<Caso> casos = {
        {[](TKvJSONObject& j) { j.AddPair("valor", QString(), false); }, "{}"},
        {[](TKvJSONObject& j) { j.AddPair("valor", QString()); }, R"({"valor":""})"},
        {[](TKvJSONObject& j) { j.AddPair("expiracao", 0, false); }, "{}"},
        {[](TKvJSONObject& j) { j.AddPair("expiracao", 3600, false); }, R"({"expiracao":3600})"},
        {[](TKvJSONObject& j) { j.AddPair("n", qint64(0), false); }, "{}"},
        {[](TKvJSONObject& j) { j.AddPair("d", 0.0, false); }, "{}"},
        {[](TKvJSONObject& j) { j.AddPair("d", 1.5, false); }, R"({"d":1.5})"},
        {[](TKvJSONObject& j) { j.AddPairISODateTime("horario", QDateTime(), false); }, "{}"},
        {[](TKvJSONObject& j) { j.AddPairISODateTime("horario", QDateTime(), true); }, R"({"horario":""})"},
        {[](TKvJSONObject& j) { j.AddPairISODate("d", QDate(2024, 4, 12)); }, R"({"d":"2024-04-12"})"},
        {[](TKvJSONObject& j) { j.AddPairISOTime("t", QTime(10, 20, 30)); }, R"({"t":"10:20:30"})"},
        {[](TKvJSONObject& j) { j.AddPair("l", QStringList()); }, R"({"l":[]})"},
    };
    for (const auto& c : casos) {
        TKvJSONObject js;
        c.escreve(js);
        EXPECT_EQ(js.ToJSON().toStdString(), c.esperado);
    }
}

TEST(KvJSON, DateTimeIsWrittenAsRealUtc)
{
    TKvJSONObject js;
    const QDateTime utc(QDate(2024, 4, 12), QTime(10, 20, 30, 123), Qt::UTC);
    js.AddPairISODateTime("u", utc);
    // A value with an offset is converted, not just labelled "Z".
    js.AddPairISODateTime("o", QDateTime(QDate(2024, 4, 12), QTime(7, 20, 30, 123), Qt::OffsetFromUTC, -3 * 3600));
    // 07:20:30.123 at three hours behind UTC is 10:20:30.123 in UTC, so both members show the same
    // instant, milliseconds included.
    EXPECT_EQ(js.ToJSON(), R"({"u":"2024-04-12T10:20:30.123Z","o":"2024-04-12T10:20:30.123Z"})");
}

TEST(KvJSON, ReadersAndDateParsing)
{
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(
        R"({"h":"2024-04-12T10:20:30.123-03:00","s":"42","f":"1.25","n":7.9,"b":true,"x":null,"d":"2024-05-10","br":"10-05-2024","l":["a",1]})"));
    // The expected value is local time with the clock reading found in the text: the "-03:00" is
    // not applied on reading, although the writer does convert to UTC. A value written and read
    // back can therefore shift.
    EXPECT_EQ(js->GetAsISODateTime("h"), QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30, 123)));
    EXPECT_EQ(js->GetAsInteger("s"), 42);
    // The fraction is cut, not rounded: 7.9 gives 7. Numbers held as text convert too, as "42" and
    // "1.25" show.
    EXPECT_EQ(js->GetAsInteger("n"), 7);
    EXPECT_DOUBLE_EQ(js->GetAsFloat("f"), 1.25);
    EXPECT_DOUBLE_EQ(js->GetAsCurrency("n"), 7.9);
    EXPECT_EQ(js->GetAsString("n"), "7.9");
    EXPECT_EQ(js->GetAsString("b"), "true");
    // A member holding null counts as absent.
    EXPECT_FALSE(js->ValueExists("x"));
    EXPECT_EQ(js->GetAsString("ausente"), "");
    EXPECT_EQ(js->GetAsISODate("d"), QDate(2024, 5, 10));
    // The day comes first in this format, so "10-05-2024" is 10 May and not 5 October.
    EXPECT_EQ(js->GetAsDateTimeBr("br"), QDate(2024, 5, 10));
    EXPECT_EQ(js->GetAsSplitResult("l"), (QStringList{"a", "1"}));
    // A missing date gives an invalid value without an error, but text that is present and
    // malformed throws, as the next lines show.
    EXPECT_FALSE(js->GetAsISODateTime("ausente").isValid());
    std::unique_ptr<TKvJSONObject> bad(TKvJSONObject::Parse(R"({"h":"20x4-04-12"})"));
    EXPECT_THROW(bad->GetAsISODateTime("h"), EKvJSONException);
}

TEST(KvJSON, ChildWrappersShareOrCopyAsDocumented)
{
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(R"({"o":{"a":1},"arr":[{"k":1}]})"));
    // The object wrapper shares its parent's data, so "b" shows up in js. An object taken from an
    // array is a copy, and the 99 written below never reaches the document; to change an element
    // it is not enough to edit what GetItemAsJSONObject returns.
    js->GetAsJSONObject("o")->AddPair("b", 2);
    TKvJSONArray* arr = js->GetAsJSONArray("arr");
    arr->GetItemAsJSONObject(0)->AddPair("k", 99);
    EXPECT_EQ(js->ToJSON(), R"({"o":{"a":1,"b":2},"arr":[{"k":1}]})");
    EXPECT_THROW(arr->GetItems(1), EKvJSONException);
    try {
        arr->GetItems(5);
    } catch (const EKvJSONException& e) {
        EXPECT_EQ(e.Mensagem(), "List index out of bounds (5)");
    }
    // A missing array member is created and written from then on.
    EXPECT_EQ(js->GetAsJSONArray("novo")->Count(), 0);
    EXPECT_EQ(js->ToJSON(), R"({"o":{"a":1,"b":2},"arr":[{"k":1}],"novo":[]})");
    EXPECT_EQ(js->GetAsJSONObject("nada"), nullptr);
}

TEST(KvJSON, AddedWrappersAreCopiedAndTakenOver)
{
    TKvJSONObject js;
    auto* filho = new TKvJSONObject();
    filho->AddPair("a", 1);
    // The content is copied at this call and js takes over the wrapper, so the test does not
    // delete filho. It can still be used on the next line, but what is added then stays out of js.
    js.AddPair("filho", filho);
    filho->AddPair("b", 2); // after the copy: must not reach js
    auto* arr = new TKvJSONArray();
    arr->AddElement(QStringLiteral("x"));
    js.AddPair("arr", arr);
    auto* vazio = new TKvJSONArray();
    js.AddPair("vazio", vazio, false);
    delete vazio; // not taken over when nothing was written
    EXPECT_EQ(js.ToJSON(), R"({"filho":{"a":1},"arr":["x"]})");
}

TEST(KvJSON, ParseErrorsAndKinds)
{
    // Null text is accepted for an object and gives an empty one, whereas an array refuses empty
    // text.
    std::unique_ptr<TKvJSONObject> vazio(TKvJSONObject::Parse(QString()));
    EXPECT_EQ(vazio->ToJSON(), "{}");
    EXPECT_EQ(TKvJSONObject().ToJSON(), "{}");
    // The delete frees the result should Parse fail to throw; here the exception leaves before it
    // runs.
    EXPECT_THROW(delete TKvJSONObject::Parse("{"), EKvJSONException);
    EXPECT_THROW(delete TKvJSONObject::Parse("[1]"), EKvJSONException);
    EXPECT_THROW(delete TKvJSONArray::Parse(""), EKvJSONException);
    EXPECT_THROW(delete TKvJSONArray::Parse("{}"), EKvJSONException);
    TKvJSONObject js;
    js.AddPair("a", 1);
    EXPECT_THROW(js.AddPairJSONArray("x", "{}"), EKvJSONException);
    // The refused call above must leave the object as it was, with no half-written "x".
    EXPECT_EQ(js.ToJSON(), R"({"a":1})");
    // The text is not stored whole: the member named like the first argument is picked out of it.
    // "x" receives {"y":1} and "z" is dropped; the next call finds no "w" in its text and writes
    // an empty object.
    js.AddPairJSONObject("x", R"({"x":{"y":1},"z":2})");
    js.AddPairJSONObject("w", R"({"z":2})");
    EXPECT_EQ(js.ToJSON(), R"({"a":1,"x":{"y":1},"w":{}})");
}

TEST(KvJSON, DeepNestingIsRefusedBeforeTheTreeIsBuilt)
{
    // Builds one object with niveis - 1 arrays inside it, so the depth is exactly niveis:
    // aninhado(3) gives {"a":[[1]]}.
    const auto aninhado = [](int niveis, const QString& folha = QStringLiteral("1")) {
        QString t = QStringLiteral("{\"a\":");
        for (int i = 1; i < niveis; ++i)
            t += u'[';
        t += folha;
        for (int i = 1; i < niveis; ++i)
            t += u']';
        return t + u'}';
    };
    // What a provider could send to exhaust the stack.
    try {
        delete TKvJSONObject::Parse(aninhado(30000));
        ADD_FAILURE() << "deep document accepted";
    } catch (const EKvJSONException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("64"))) << e.what();
    }
    // One level over the bound, through the other entry point that parses text, so the limit
    // cannot hold for Parse alone.
    EXPECT_THROW(TKvJSONObject().AddPairJSONObject("x", aninhado(65)), EKvJSONException);
    // At the bound it reads; brackets inside texts are not nesting.
    std::unique_ptr<TKvJSONObject> ok(TKvJSONObject::Parse(aninhado(64)));
    EXPECT_EQ(ok->ToJSON(), aninhado(64));
    // A text of 200 brackets, an escaped quote, a brace and the closing quote. Counting brackets
    // inside texts would give far more than 64 levels. Taking the escaped quote for the end of the
    // text would count the brace as level 65, so the document passes only if both are handled.
    const QString texto = QStringLiteral("\"") + QString(200, u'[') + QStringLiteral("\\\"{\"");
    std::unique_ptr<TKvJSONObject> t(TKvJSONObject::Parse(aninhado(64, texto)));
    EXPECT_EQ(t->ToJSON(), aninhado(64, texto));
}

TEST(KvJSON, TextListEscapesAndParsesBack)
{
    TKvJSONObject js;
    // An unescaped quote in the first item would end its text early, and an unescaped backslash
    // would change the second. Parsing the output again proves that the escaping is undone
    // exactly, for non-ASCII letters as well.
    js.AddPair("l", QStringList{QStringLiteral("a\"b"), QStringLiteral("c\\d"), QStringLiteral("ção")});
    std::unique_ptr<TKvJSONObject> back(TKvJSONObject::Parse(js.ToJSON()));
    EXPECT_EQ(back->GetAsSplitResult("l"), (QStringList{"a\"b", "c\\d", "ção"}));
}
