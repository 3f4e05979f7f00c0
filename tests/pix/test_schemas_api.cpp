// The Pix API schema classes against the API description they implement:
// every published example body read and written back, member by member, and
// every written body checked against its component schema.
#include "pix/KvPIXSchemasCob.h"
#include "pix/KvPIXSchemasCobV.h"
#include "pix/KvPIXSchemasPix.h"
#include "pix/KvPIXSchemasProblema.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

namespace {

using J = nlohmann::json;

J exemplos()
{
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/pix-api-examples.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return J::parse(f.readAll().toStdString());
}

// Ties a component name to a factory. The name later becomes the first part of the key handed to
// the checker, and the factory gives a new object for each body, so nothing carries over from one
// example to the next.
struct Classe {
    const char* componente; // the schema of the API the class writes
    std::function<std::unique_ptr<TKvPIXSchema>()> criar;
};

// T must derive from TKvPIXSchema: the lambda makes a T and hands it over as an owning pointer to
// that base.
template <class T>
Classe classe(const char* componente)
{
    return {componente, [] { return std::make_unique<T>(); }};
}

// The classes each published example is a body of.
std::vector<Classe> classesDo(const std::string& nome)
{
    // rfind with start position 0 can match just at the beginning, which makes it a test for a
    // prefix.
    const auto eh = [&](const char* prefixo) { return nome.rfind(prefixo, 0) == 0; };
    // Exact names come before the prefix tests; lower down, cobBody1 would be taken for a
    // CobSolicitada.
    if (nome == "cobBody1")
        return {classe<TKvPIXCobVSolicitada>("CobVSolicitada")};
    if (nome == "cobBody3")
        return {classe<TKvPIXCobRevisada>("CobRevisada")};
    // These bodies are valid for both kinds of charge, so the test runs them through both classes.
    if (nome == "cobBody4" || nome == "cobBody5")
        return {classe<TKvPIXCobRevisada>("CobRevisada"), classe<TKvPIXCobVRevisada>("CobVRevisada")};
    if (nome == "cobBody7")
        return {classe<TKvPIXCobVRevisada>("CobVRevisada")};
    if (eh("cobBody"))
        return {classe<TKvPIXCobSolicitada>("CobSolicitada")};
    if (nome == "cobResponse4")
        return {classe<TKvPIXCobVCompleta>("CobVCompleta")};
    if (eh("cobResponse"))
        return {classe<TKvPIXCobCompleta>("CobCompleta")};
    if (eh("pixResponse"))
        return {classe<TKvPIX>("Pix")};
    if (eh("devolucaoResponse"))
        return {classe<TKvPIXDevolucao>("Devolucao")};
    if (eh("devolucaoSolicitada"))
        return {classe<TKvPIXDevolucaoSolicitada>("DevolucaoSolicitada")};
    // Must stand before getCobs, which is also a prefix of the getCobsV names.
    if (eh("getCobsV"))
        return {classe<TKvPIXCobsVConsultadas>("CobsVConsultadas")};
    if (eh("getCobs"))
        return {classe<TKvPIXCobsConsultadas>("CobsConsultadas")};
    if (eh("getPix"))
        return {classe<TKvPIXConsultados>("PixConsultados")};
    // Looks for the word anywhere in the name, as in RequisicaoInvalidaCobExample1, so it comes
    // after the more specific tests.
    if (nome.find("Example") != std::string::npos)
        return {classe<TKvPIXProblema>("Problema")};
    // An empty list makes the calling test fail, so a new example cannot go by without a class.
    return {};
}

// Gives the number behind a JSON number or a text that is a number as a whole: "10.00" and 10 both
// give 10. Empty or other text gives nullopt, which keeps it apart from a real zero.
std::optional<double> numero(const J& v)
{
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v.get<std::string>()).toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

QDateTime instante(const J& v)
{
    if (!v.is_string())
        return {};
    const QString t = QString::fromStdString(v.get<std::string>());
    // "2020-09-09T20:15:00" has 19 characters with the T at index 10. The length is tested first
    // so that the index is valid, and a bare date such as "2024-05-10" gives an invalid value and
    // is compared as plain text.
    return t.size() >= 19 && t[10] == QLatin1Char('T') ? QDateTime::fromString(t, Qt::ISODateWithMs) : QDateTime();
}

// Compares what was read with what was written. Values compare by meaning
// (an instant in another notation, an amount or a code as text or number);
// a member may be missing only where the API takes its absence as that
// value (a false modalidadeAlteracao); no member may appear that was not
// read.
void comparar(const J& lido, const J& escrito, const std::string& caminho, std::vector<std::string>& dif)
{
    // A change of kind is reported once and ends this branch, since there are no members left to
    // pair up.
    if (lido.is_object()) {
        if (!escrito.is_object()) {
            dif.push_back(caminho + ": object became " + escrito.dump());
            return;
        }
        for (const auto& [k, v] : lido.items()) {
            // contains has to come first: operator[] on a const json has undefined behaviour for
            // an absent key.
            if (escrito.contains(k))
                comparar(v, escrito[k], caminho + "." + k, dif);
            else if (!(k == "modalidadeAlteracao" && v == 0))
                dif.push_back(caminho + "." + k + ": lost (" + v.dump() + ")");
        }
        // The loop above walks what was read, so members that exist just on the written side need
        // this second pass.
        for (const auto& [k, v] : escrito.items())
            if (!lido.contains(k))
                dif.push_back(caminho + "." + k + ": added (" + v.dump() + ")");
        return;
    }
    if (lido.is_array()) {
        // Equal sizes are required before the loop, which uses one index for both arrays.
        if (!escrito.is_array() || escrito.size() != lido.size()) {
            dif.push_back(caminho + ": array became " + escrito.dump());
            return;
        }
        for (size_t i = 0; i < lido.size(); ++i)
            comparar(lido[i], escrito[i], caminho + "[" + std::to_string(i) + "]", dif);
        return;
    }
    // Identical values end here; what follows deals with the same meaning in another notation.
    if (lido == escrito)
        return;
    // "2024-04-01T00:00:00Z" and "2024-04-01T00:00:00.000Z" differ as text but are the same
    // instant. Both sides must be valid, since two invalid values would otherwise compare equal.
    const QDateTime a = instante(lido), b = instante(escrito);
    if (a.isValid() && b.isValid() && a == b)
        return;
    // Lets "10.00" match 10, and a padded code such as "00012345" match 12345. Both must be
    // numbers, so two different words still count as a difference.
    const auto x = numero(lido), y = numero(escrito);
    if (x && y && *x == *y && !a.isValid())
        return;
    dif.push_back(caminho + ": " + lido.dump() + " became " + escrito.dump());
}

// Runs the schema checker over the bodies; returns its report and exit code.
std::pair<int, std::string> validar(const J& corpos)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath("corpos.json");
    QFile f(arq);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(corpos.dump()));
    // The bodies have to be on disk before the other process opens the file; the directory lives
    // until this function returns.
    f.close();
    QProcess py;
    // Error output is merged in, so a Python traceback ends up in the report that the failing test
    // prints.
    py.setProcessChannelMode(QProcess::MergedChannels);
    py.start(QStringLiteral("python3"), {QStringLiteral(KV_TEST_DATA_DIR "/validar_schemas.py"),
                                         QStringLiteral(KV_TEST_DATA_DIR "/pix-api-openapi.yaml"), arq});
    // False covers both a python3 that could not be started and one still running after two
    // minutes.
    if (!py.waitForFinished(120000))
        return {-1, "python3 did not run: " + py.errorString().toStdString()};
    // After a crash the exit code means nothing, so -1 is returned, which the callers' check for 0
    // rejects.
    return {py.exitStatus() == QProcess::NormalExit ? py.exitCode() : -1, py.readAll().toStdString()};
}

} // namespace

TEST(PixApiExamples, EveryExampleIsReadAndWrittenBackMemberByMember)
{
    const J todos = exemplos();
    // Keeps a truncated examples file from passing because the loop had little to do.
    ASSERT_GE(todos.size(), 40u);
    J corpos = J::object();
    for (const auto& [nome, corpo] : todos.items()) {
        const auto classes = classesDo(nome);
        ASSERT_FALSE(classes.empty()) << nome << " has no class: map it above";
        for (const Classe& c : classes) {
            // Adds the example and class to each failure below, which matters where one example
            // runs through two classes.
            SCOPED_TRACE(nome + " as " + c.componente);
            auto schema = c.criar();
            schema->SetAsJSON(QString::fromStdString(corpo.dump()));
            const J escrito = J::parse(schema->AsJSON().toStdString());
            std::vector<std::string> dif;
            comparar(corpo, escrito, nome, dif);
            for (const auto& d : dif)
                ADD_FAILURE() << d;
            // The component name in the key keeps two entries apart when an example has two
            // classes. The example goes along with the written body so that the checker can tell a
            // rule the class broke from one the example already breaks.
            corpos[std::string(c.componente) + ":" + nome] = {{"corpo", escrito}, {"exemplo", corpo}};
        }
    }
    // What the classes wrote breaks no rule of the schemas that the example
    // itself keeps.
    const auto [rc, relatorio] = validar(corpos);
    // The checker runs once, after the loop, over the collected bodies; the report is the sole
    // place that says which of them failed.
    EXPECT_EQ(rc, 0) << relatorio;
}

TEST(PixApiExamples, BodiesBuiltInFullMatchTheirSchemas)
{
    TKvPIXCobGerada cob;
    cob.calendario.criacao = QDateTime(QDate(2024, 4, 12), QTime(10, 30));
    cob.calendario.expiracao = 3600;
    cob.SettxId("7978c0c97ea847e78e8849634473c1f1");
    cob.status = stcATIVA; // revisao stays 0, the first revision
    cob.valor.original = 37;
    cob.Setchave("7d9f0335-8dcc-4054-9bf9-0dbd61d36906");
    cob.location = "pix.example.com/qr/9d36b84fc70b478fb95c12729b90ca25";
    // Zero is a real value for revisao and must be written, not dropped as unset; at throws if it
    // is absent.
    EXPECT_EQ(J::parse(cob.AsJSON().toStdString()).at("revisao"), 0);

    TKvPIXCobVGerada cobv;
    cobv.calendario.criacao = QDateTime(QDate(2024, 4, 12), QTime(10, 30));
    cobv.calendario.SetdataDeVencimento(QDate(2024, 5, 10));
    cobv.calendario.validadeAposVencimento = 30;
    cobv.SettxId("7978c0c97ea847e78e8849634473c1f1");
    cobv.status = stcATIVA;
    cobv.valor.original = 123.45;
    cobv.Setchave("5f84a4c5-c5cb-4599-9f13-7eb4d419dacc");
    cobv.location = "pix.example.com/qr/c2/cobv/9d36b84fc70b478fb95c12729b90ca25";
    // The payer and the receiver are filled through their common base. The list type is spelled
    // out because the braces alone would hold pointers of two different types.
    for (TKvPIXDevedorRecebedorBase* p : std::initializer_list<TKvPIXDevedorRecebedorBase*>{&cobv.devedor, &cobv.recebedor}) {
        p->Setnome("Francisco da Silva");
        p->Setlogradouro("Alameda Souza, Numero 80");
        p->Setcidade("Recife");
        p->Setuf("PE");
        p->Setcep("70011750");
    }
    cobv.devedor.Setcpf("12345678909");
    cobv.recebedor.Setcnpj("11222333000181");
    cobv.loc.id = 789;
    cobv.loc.tipoCob = tcoCobV;
    cobv.loc.SettxId("7978c0c97ea847e78e8849634473c1f1");
    cobv.loc.location = cobv.location;
    cobv.loc.criacao = cobv.calendario.criacao;

    TKvPIXDevolucao dev;
    dev.Setid("D1");
    dev.rtrId = "D12345678202009091000abcde123456";
    dev.valor = 7.89;
    dev.status = stdEM_PROCESSAMENTO;
    dev.horario().solicitacao = QDateTime(QDate(2024, 4, 12), QTime(10, 30));

    TKvPIXCobsConsultadas lista;
    // Local midnight with no offset set is expected below as 00:00:00.000Z: the clock reading is
    // written as it stands.
    lista.parametros.inicio = QDateTime(QDate(2024, 4, 1), QTime(0, 0));
    lista.parametros.fim = QDateTime(QDate(2024, 4, 2), QTime(0, 0));
    // Setting one paging number brings out all four, the other three as 0.
    lista.parametros.paginacao.itensPorPagina = 100;
    lista.cobs.New()->AssignSchema(cob);

    // Each body is held against a published one of its kind: the API's
    // schemas ask for a few members no body has (the receiver's address at
    // the top of a due-date charge).
    const J ex = exemplos();
    // The part of each key before the colon names the component to check against, as in the
    // example test.
    const J corpos = {
        {"CobGerada:cob", {{"corpo", J::parse(cob.AsJSON().toStdString())}, {"exemplo", ex.at("cobResponse1")}}},
        {"CobVGerada:cobv", {{"corpo", J::parse(cobv.AsJSON().toStdString())}, {"exemplo", ex.at("cobResponse4")}}},
        {"Devolucao:dev", {{"corpo", J::parse(dev.AsJSON().toStdString())}, {"exemplo", ex.at("devolucaoResponse1")}}}};
    const auto [rc, relatorio] = validar(corpos);
    EXPECT_EQ(rc, 0) << relatorio;

    // An echo holds only the filters that were set.
    EXPECT_EQ(J::parse(lista.AsJSON().toStdString()).at("parametros"),
              J::parse(R"({"inicio":"2024-04-01T00:00:00.000Z","fim":"2024-04-02T00:00:00.000Z","paginacao":)"
                       R"({"itensPorPagina":100,"paginaAtual":0,"quantidadeDePaginas":0,"quantidadeTotalDeItens":0}})"));
    // False is a filter in its own right: it has to appear once set, though the member was absent
    // from the echo above.
    lista.parametros.locationPresente = false;
    lista.parametros.status = "ATIVA";
    EXPECT_EQ(J::parse(lista.AsJSON().toStdString()).at("parametros").at("locationPresente"), false);
    TKvPIXConsultados pixs;
    // txIdPresente read as false must come back as false. The times arrive without milliseconds
    // and go out with .000.
    pixs.SetAsJSON(R"({"parametros":{"inicio":"2024-04-01T00:00:00Z","fim":"2024-04-02T00:00:00Z","txIdPresente":false}})");
    EXPECT_EQ(J::parse(pixs.AsJSON().toStdString()).at("parametros"),
              J::parse(R"({"inicio":"2024-04-01T00:00:00.000Z","fim":"2024-04-02T00:00:00.000Z","txIdPresente":false})"));

    // A due-date charge read back keeps its location.
    TKvPIXCobVGerada lida;
    lida.SetAsJSON(cobv.AsJSON());
    EXPECT_EQ(lida.location, cobv.location);
}
