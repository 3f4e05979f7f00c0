// The pump-automation command channel: the lines a station sends, how it
// reads replies, and the exchange against the stand-in program, with its
// wrong, late and missing replies.
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/TcpLineClient.h"
#include "sim/bombas/Bombas.h"

#include <QLocale>
#include <QTcpServer>
#include <gtest/gtest.h>

using kv::LineReplyReader;
using State = LineReplyReader::State;

TEST(ProtocoloLinhas, RequestLinesKeepTheProtocolNumberFormatUnderAnyLocale)
{
    struct Caso {
        QString linha, esperado;
    };
    // These locales write numbers differently: the US one would give 1,234.500 where the protocol
    // wants 1.234,500. The lines must come out the same under each.
    for (const QLocale& loc : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Portuguese, QLocale::Brazil),
                               QLocale::c()}) {
        // Set before casos is built, because the lines are formatted at that moment. That is why
        // the table sits inside the loop.
        QLocale::setDefault(loc);
        const Caso casos[] = {
            {ProtocoloAutomacao::LinhaPreco(QStringLiteral("001"), 5.499, QStringLiteral("3")), QStringLiteral("|P|001|5,499|3|")},
            {ProtocoloAutomacao::LinhaPreco(QStringLiteral("001"), 1234.5, QStringLiteral("3")), QStringLiteral("|P|001|1.234,500|3|")},
            {ProtocoloAutomacao::LinhaPreco(QStringLiteral("002"), 0.5, QStringLiteral("2")), QStringLiteral("|P|002|0,500|2|")},
            {ProtocoloAutomacao::LinhaPrecoNivel(2, QStringLiteral("001"), 5.499, QStringLiteral("3")), QStringLiteral("|2|001|5,499|3|")},
            {ProtocoloAutomacao::LinhaPrecoNivel(1, QStringLiteral("010"), 6.2, QStringLiteral("3")), QStringLiteral("|1|010|6,200|3|")},
            {ProtocoloAutomacao::LinhaEncerrante(QStringLiteral("07")), QStringLiteral("|E|07|L|")},
            {ProtocoloAutomacao::LinhaConexao(), QStringLiteral("CONEXAO")},
        };
        for (const Caso& c : casos)
            EXPECT_EQ(c.linha, c.esperado) << loc.name().toStdString();
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // later.
    QLocale::setDefault(QLocale::c());
}

TEST(ProtocoloLinhas, FieldsThatWouldBreakTheLineAreRefused)
{
    // A bar inside a field would shift the fields after it, and a line break would start a second
    // command. Only levels 1 and 2 exist, and NaN has no digits to send. Each is refused before a
    // line is made.
    EXPECT_THROW(ProtocoloAutomacao::LinhaPreco(QStringLiteral("0|1"), 1, QStringLiteral("3")), std::invalid_argument);
    EXPECT_THROW(ProtocoloAutomacao::LinhaEncerrante(QStringLiteral("07\r\nCONEXAO")), std::invalid_argument);
    EXPECT_THROW(ProtocoloAutomacao::LinhaPrecoNivel(3, QStringLiteral("001"), 1, QStringLiteral("3")), std::invalid_argument);
    EXPECT_THROW(ProtocoloAutomacao::LinhaPreco(QStringLiteral("001"), std::nan(""), QStringLiteral("3")), std::invalid_argument);
}

TEST(ProtocoloRespostas, PriceRepliesAndTotalizerReadings)
{
    struct Preco {
        const char* resposta;
        bool aceito;
    } precos[] = {{"NONE", true}, {"none", true}, {"  None  ", true}, {"OK", false}, {"", false}, {"NONE!", false}};
    // The whole text must be NONE once trimmed, in any case. "NONE!" and an empty reply are
    // refusals, so a damaged answer is not taken for a price change.
    for (const Preco& p : precos)
        EXPECT_EQ(ProtocoloAutomacao::PrecoAceito(QString::fromLatin1(p.resposta)), p.aceito) << p.resposta;

    struct Enc {
        const char* resposta;
        // Whole millions added to the reading: "1.234.567,890" with 2 gives 2,000,000 +
        // 1,234,567.89 = 3,234,567.89. They are not added to a reading of zero or one that cannot
        // be read: "0" with 5 stays 0, and so does "ABC" with 1.
        int mil;
        double leitura;
    } encs[] = {
        {"1.234.567,890", 2, 3234567.89}, {"1234,5", 0, 1234.5}, {"1234.5", 0, 12345}, // '.' is only grouping
        {"", 0, 0},        {"0", 5, 0},      {"-12,5", 0, 0}, {"ABC", 1, 0}, {"12,5x", 0, 0},
    };
    // The readings are sums of doubles, so they are compared within a small tolerance. Text after
    // the number, as in "12,5x", spoils the whole reading; the leading digits are not used.
    for (const Enc& e : encs)
        EXPECT_NEAR(ProtocoloAutomacao::LerEncerrante(QString::fromLatin1(e.resposta), e.mil), e.leitura, 1e-6) << e.resposta;
}

TEST(LeituraResposta, FirstNonBlankLineWithinTenLines)
{
    struct Caso {
        // The pieces as they arrive from the socket. A line may be cut anywhere, so "NO", "NE",
        // "\n" must read as the one reply NONE.
        QList<QByteArray> partes;
        bool fim;
        // Blank lines count towards the limit: after nine, the tenth line may still be the reply,
        // but ten blank ones end the reading even if text follows. The 5000-character line is
        // refused with or without its line end, so an endless line cannot keep the reader
        // collecting.
        State estado;
        const char* resposta;
    } casos[] = {
        {{"NONE\r\n"}, false, State::Reply, "NONE"},
        {{"\r\n  \r\n", "OK\r\n"}, false, State::Reply, "OK"},
        {{"NO", "NE", "\n"}, false, State::Reply, "NONE"},
        {{"  a refusal  \r\nNONE\r\n"}, false, State::Reply, "a refusal"},
        {{"NONE"}, false, State::NeedMore, ""},
        {{"NONE"}, true, State::Reply, "NONE"},
        {{QByteArray("\r\n").repeated(9), "x\r\n"}, false, State::Reply, "x"},
        {{QByteArray("\r\n").repeated(10), "x\r\n"}, false, State::TooManyBlank, ""},
        {{QByteArray(5000, 'A')}, false, State::LineTooLong, ""},
        {{QByteArray(5000, 'A') + "\n"}, false, State::LineTooLong, ""},
        {{}, true, State::NeedMore, ""},
    };
    for (const Caso& c : casos) {
        LineReplyReader r;
        for (const QByteArray& p : c.partes)
            r.feed(p);
        // The end of the input completes a last line that has no line end, so "NONE" becomes a
        // reply. With nothing received the state stays NeedMore.
        if (c.fim)
            r.finish();
        EXPECT_EQ(r.state(), c.estado) << c.partes.value(0).left(20).toStdString();
        // The text is compared only when there is a reply; for the other states the state is the
        // whole result.
        if (c.estado == State::Reply) {
            EXPECT_EQ(r.reply(), QString::fromLatin1(c.resposta));
        }
    }
}

class CanalBombas : public ::testing::Test {
protected:
    kvsim::Bombas bombas;
    kv::TcpLineClient canal;
    // Declared last and so destroyed first, before the client it was built on.
    std::unique_ptr<ProtocoloAutomacao> proto;

    void SetUp() override
    {
        const int porta = bombas.start();
        ASSERT_GT(porta, 0);
        canal.host = QStringLiteral("127.0.0.1");
        canal.port = quint16(porta);
        canal.connectTimeoutMs = 5000;
        canal.readTimeoutMs = 5000;
        // Built on canal before the connection is open. It goes on using the same client, so a
        // test may reconnect canal without making a new one.
        proto = std::make_unique<ProtocoloAutomacao>(canal);
        canal.connectToHost();
    }
    // The failure's text of a command, empty when it went through.
    template <class F> std::string falha(F f)
    {
        // Only channel errors become text. Any other exception passes through and fails the test.
        try {
            f();
        } catch (const kv::TcpLineError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(CanalBombas, EachCommandReachesTheProgramAndItsReplyIsRead)
{
    bombas.setRespostaPreco(QStringLiteral("002"), QStringLiteral("Bico bloqueado"));
    bombas.setEncerrante(QStringLiteral("07"), QStringLiteral("1.234.567,890"));

    EXPECT_EQ(proto->Conexao(), QStringLiteral("OK"));
    const auto aceito = proto->EnviarPreco(QStringLiteral("001"), 5.499, QStringLiteral("3"));
    EXPECT_TRUE(aceito.aceito);
    const auto recusado = proto->EnviarPreco(QStringLiteral("002"), 6.1, QStringLiteral("3"));
    EXPECT_FALSE(recusado.aceito);
    EXPECT_EQ(recusado.resposta, QStringLiteral("Bico bloqueado"));
    EXPECT_TRUE(proto->EnviarPrecoNivel(2, QStringLiteral("001"), 1234.5, QStringLiteral("3")).aceito);
    EXPECT_NEAR(proto->LerEncerranteBico(QStringLiteral("07"), 2), 3234567.89, 1e-6);
    // No reading was set for nozzle 99, which comes back as 0 and not as an error.
    EXPECT_EQ(proto->LerEncerranteBico(QStringLiteral("99"), 0), 0.0);

    // Each command puts exactly one line on the wire, in the order of the calls, including the
    // refused price.
    EXPECT_EQ(bombas.linhas(), (QStringList{QStringLiteral("CONEXAO"), QStringLiteral("|P|001|5,499|3|"),
                                            QStringLiteral("|P|002|6,100|3|"), QStringLiteral("|2|001|1.234,500|3|"),
                                            QStringLiteral("|E|07|L|"), QStringLiteral("|E|99|L|")}));
    EXPECT_EQ(bombas.precos().value(QStringLiteral("001")), QStringLiteral("5,499"));
    // Level prices are kept apart under level and nozzle, so the 1.234,500 of level 2 does not
    // touch the 5,499 of nozzle 001.
    EXPECT_EQ(bombas.precos().value(QStringLiteral("2/001")), QStringLiteral("1.234,500"));
    EXPECT_FALSE(bombas.precos().contains(QStringLiteral("002")));
}

// Each station keeps its own connection to the automation: a second
// station is answered while the first one holds its line open.
TEST_F(CanalBombas, SeveralStationsAreServedAtOnce)
{
    EXPECT_EQ(proto->Conexao(), QStringLiteral("OK"));
    kv::TcpLineClient segunda;
    segunda.host = canal.host;
    segunda.port = canal.port;
    // If the stations were served one after the other, this one would wait for the first to hang
    // up; the limit turns that into a failure instead of a hang.
    segunda.readTimeoutMs = 2000;
    segunda.connectToHost();
    // The request runs inside falha so that a channel error shows up as text in the comparison,
    // and the inner check covers the reply.
    EXPECT_EQ(falha([&] { EXPECT_EQ(segunda.request(QStringLiteral("CONEXAO")), QStringLiteral("OK")); }), "");
    // The first station's connection must still work after the second one has been answered.
    EXPECT_EQ(proto->Conexao(), QStringLiteral("OK"));
    EXPECT_EQ(falha([&] { EXPECT_EQ(segunda.request(QStringLiteral("|E|07|L|")), QStringLiteral("0")); }), "");
}

TEST_F(CanalBombas, GarbageIsARefusalOrNoReadingNeverAnAcceptance)
{
    bombas.setModo(kvsim::Bombas::Modo::Lixo);
    const auto r = proto->EnviarPreco(QStringLiteral("001"), 5.0, QStringLiteral("3"));
    EXPECT_FALSE(r.aceito);
    // The refusal keeps the program's own text, so it can be shown as it came.
    EXPECT_EQ(r.resposta, QStringLiteral("#$%ERRO 42"));
    // An unreadable totalizer gives 0 without an exception, so a caller cannot tell it from a real
    // zero by the value alone.
    EXPECT_EQ(proto->LerEncerranteBico(QStringLiteral("01"), 0), 0.0);
}

TEST_F(CanalBombas, SilenceBlankLinesAndADroppedLineEndTheCommandWithAClearText)
{
    struct Caso {
        kvsim::Bombas::Modo modo;
        // Only silence has to run out its limit, so it gets 150 ms. Blank lines and a closed
        // connection have to be noticed by what arrives, well before 5 seconds.
        int limiteMs;
        const char* texto;
    } casos[] = {
        {kvsim::Bombas::Modo::Silencio, 150, "não respondeu em 150 ms"},
        {kvsim::Bombas::Modo::Vazias, 5000, "linhas vazias"},
        {kvsim::Bombas::Modo::Fechar, 5000, "encerrou a conexão"},
    };
    for (const Caso& c : casos) {
        bombas.setModo(c.modo);
        canal.readTimeoutMs = c.limiteMs;
        // Each case starts on a new connection, since the command before it failed on the old one.
        canal.connectToHost();
        const std::string erro = falha([&] { proto->EnviarPreco(QStringLiteral("001"), 5.0, QStringLiteral("3")); });
        // Both texts go through QString because the messages have accented letters in UTF-8. The
        // check looks for a part of the text, as the rest may vary.
        EXPECT_NE(QString::fromStdString(erro).indexOf(QString::fromUtf8(c.texto)), -1) << erro;
    }
}

TEST_F(CanalBombas, LateReplyWithinTheLimitIsTakenBeyondItTheCommandGivesUp)
{
    // Held until the stand-in's own delay: well inside the station's limit.
    bombas.setModo(kvsim::Bombas::Modo::Atrasado, 30);
    EXPECT_EQ(proto->Conexao(), QStringLiteral("OK"));

    // Held until released: the station gives up at its limit.
    bombas.setModo(kvsim::Bombas::Modo::Atrasado);
    // Lowered on the open connection without reconnecting, so the limit has to be read when a
    // command waits and not when the connection is made.
    canal.readTimeoutMs = 100;
    const std::string erro = falha([&] { proto->EnviarPreco(QStringLiteral("001"), 5.0, QStringLiteral("3")); });
    EXPECT_NE(erro.find("não respondeu em 100 ms"), std::string::npos) << erro;
    // Lets the held reply go only after the command has failed, so it arrives too late for it.
    bombas.liberar();
    // The late reply belongs to a command already given up: a new connection starts clean.
    bombas.setModo(kvsim::Bombas::Modo::Normal);
    canal.readTimeoutMs = 5000;
    canal.connectToHost();
    EXPECT_TRUE(proto->EnviarPreco(QStringLiteral("003"), 4.0, QStringLiteral("3")).aceito);
}

TEST(CanalConexao, RefusedAndUnconfiguredConnectionsFailWithText)
{
    QTcpServer livre;
    // Port 0 lets the system choose a free port. Closing the server then leaves a number where a
    // connection is refused.
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = livre.serverPort();
    livre.close(); // nothing listens there now
    kv::TcpLineClient c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = porta;
    try {
        c.connectToHost();
        // Reached only if connectToHost did not throw, which would mean that something accepted
        // the connection.
        FAIL() << "connected to a closed port";
    } catch (const kv::TcpLineError& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível conectar"), std::string::npos) << e.what();
    }
    // A failed attempt must not leave the client looking connected.
    EXPECT_FALSE(c.isConnected());
    c.host.clear();
    EXPECT_THROW(c.connectToHost(), kv::TcpLineError);
    // Sending without a connection throws as well, so a line is not dropped in silence.
    EXPECT_THROW(c.sendLine(QStringLiteral("CONEXAO")), kv::TcpLineError);
}
