/*
 * Drives the Pix schema classes through JSON, INI text and direct setters, and then the free
 * functions that check keys, txids and codes. Published examples flow from a shared JSON file
 * through exemplo into idaEVolta, which reads one into an object owned by the test and compares
 * what the object writes back. The object stays filled afterwards, so the test can go on to look
 * at single fields. The other JSON tests mostly compare exact text, which makes member order,
 * number format and left-out members part of what a change must keep.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXSchemasCobV.h"
#include "pix/KvPIXSchemasProblema.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Fetches one example by name, opening the file again on each call. A failed open is recorded
// without stopping; the parse of the empty text then throws, as does at for an unknown name, so a
// bad path or name cannot pass quietly.
nlohmann::json exemplo(const char* nome)
{
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/pix-api-examples.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return nlohmann::json::parse(f.readAll().toStdString()).at(nome);
}

// Comparing parsed values makes member order and spacing irrelevant to the round trip.
nlohmann::json lido(const QString& texto) { return nlohmann::json::parse(texto.toStdString()); }

// Reads the example, writes it back and compares it with the example after
// the documented differences (a false modalidadeAlteracao left out).
template <class T>
void idaEVolta(const char* nome, const std::function<void(nlohmann::json&)>& ajuste, T& schema)
{
    nlohmann::json ex = exemplo(nome);
    schema.SetAsJSON(QString::fromStdString(ex.dump()));
    // The adjustment comes after the read: the schema sees the published body as it stands, and
    // just the expected side loses the member.
    ajuste(ex);
    EXPECT_EQ(lido(schema.AsJSON()), ex) << nome << "\n" << schema.AsJSON().toStdString();
}

} // namespace

TEST(PixSchemas, PublishedExamplesRoundTrip)
{
    TKvPIXCobCompleta cob;
    idaEVolta("cobResponse1", [](nlohmann::json&) {}, cob);
    EXPECT_EQ(cob.txId(), "7978c0c97ea847e78e8849634473c1f1");
    EXPECT_EQ(cob.status, stcATIVA);
    // The expected value has no zone given, so it is local time; the milliseconds (358) must
    // survive too.
    EXPECT_EQ(cob.calendario.criacao, QDateTime(QDate(2020, 9, 9), QTime(20, 15, 0, 358)));
    EXPECT_EQ(cob.infoAdicionais().Find("CAMPO 2")->valor(), "Informação Adicional2 do PSP-Recebedor");
    EXPECT_TRUE(cob.valor.modalidadeAlteracao);

    // The same object is read into a second time, so anything left over from cobResponse1 and
    // written out again would fail the comparison.
    idaEVolta("cobResponse2", [](nlohmann::json& j) { j["valor"].erase("modalidadeAlteracao"); }, cob);
    // ASSERT stops the test here if the list is empty, because the next lines index its first
    // entry.
    ASSERT_EQ(cob.pix.Count(), 1);
    EXPECT_EQ(cob.pix[0]->endToEndId(), "E1234567820200909122120200808008");
    EXPECT_EQ(cob.pix[0]->devolucoes()[0]->status, stdEM_PROCESSAMENTO);
    EXPECT_DOUBLE_EQ(cob.pix[0]->valor, 110.0);

    TKvPIXCobGerada gerada;
    idaEVolta("cobResponse3", [](nlohmann::json& j) { j["valor"].erase("modalidadeAlteracao"); }, gerada);
    EXPECT_EQ(gerada.devedor.cpf(), "12345678909");

    TKvPIXProblema prob;
    idaEVolta("RequisicaoInvalidaCobExample1", [](nlohmann::json&) {}, prob);
    EXPECT_EQ(prob.violacoes[0]->propriedade, "cob.valor.original");

    TKvPIX pix;
    idaEVolta("pixResponse1", [](nlohmann::json&) {}, pix);

    TKvPIXDevolucao dev;
    idaEVolta("devolucaoResponse1", [](nlohmann::json&) {}, dev);
    // An invalid QDateTime is how a time that was not given shows up in the object.
    EXPECT_FALSE(dev.horario().liquidacao.isValid());
    TKvPIXDevolucaoSolicitada sol;
    idaEVolta("devolucaoSolicitada1", [](nlohmann::json&) {}, sol);
}

TEST(PixSchemas, RequestsWriteOnlyWhatIsSet)
{
    TKvPIXCobSolicitada cob;
    EXPECT_EQ(cob.AsJSON(), "{}");
    // valor is set before calendario yet written after it: the order belongs to the class and not
    // to the caller. The amount goes out as text with two decimals, the expiry as a plain number.
    cob.valor.original = 10;
    cob.calendario.expiracao = 3600;
    EXPECT_EQ(cob.AsJSON(), R"({"calendario":{"expiracao":3600},"valor":{"original":"10.00"}})");

    TKvPIXCobRevisada rev;
    rev.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    EXPECT_EQ(rev.AsJSON(), R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})");

    TKvPIXDevolucaoSolicitada sol;
    sol.valor = 12.5;
    EXPECT_EQ(sol.AsJSON(), R"({"valor":"12.50"})");

    TKvPIXProblema prob;
    prob.status = 404;
    prob.title = "Not Found";
    // type is written even when empty, while the unset detail and violacoes are left out.
    EXPECT_EQ(prob.AsJSON(), R"({"type":"","title":"Not Found","status":404})");

    TKvPIXRetirada ret;
    ret.saque.modalidadeAgente = maAGTEC;
    // A zero amount still goes out here, as "0.00". troco has just its modality set, and nothing
    // of it appears beside saque.
    ret.saque.valor = 0;
    // The number is padded on the left to eight digits, 12345 becoming "00012345"; 100000000 below
    // has nine digits and is refused.
    ret.saque.SetprestadorDoServicoDeSaque(12345);
    ret.troco.modalidadeAgente = maAGTOT;
    EXPECT_EQ(ret.AsJSON(),
              R"({"retirada":{"saque":{"valor":"0.00","modalidadeAlteracao":0,"modalidadeAgente":"AGTEC","prestadorDoServicoDeSaque":"00012345"}}})");
    EXPECT_THROW(ret.saque.SetprestadorDoServicoDeSaque(100000000), EKvPixException);

    TKvPIXConsultados cons;
    // An untouched PixConsultados still writes its parametros with empty dates, whereas the charge
    // list below writes nothing, even with locationPresente set to true.
    EXPECT_EQ(cons.AsJSON(), R"({"parametros":{"inicio":"","fim":""}})");
    TKvPIXCobsConsultadas cobs;
    cobs.parametros.locationPresente = true;
    EXPECT_EQ(cobs.AsJSON(), "{}");
}

TEST(PixSchemas, ZonedDateTimesAndLenientAmounts)
{
    // The braces matter: with QString() in their place this line would declare a function instead
    // of an object.
    TKvPIXCalendarioCobGerada cal(QString{});
    cal.SetAsJSON(R"({"criacao":"2024-04-12T10:30:00.123-03:00"})");
    // The field holds the clock reading of the text, 10:30, and the offset is kept apart in
    // criacao_Bias as minutes with the sign turned round: -03:00 gives 180. Writing needs both to
    // restore the same text.
    EXPECT_EQ(cal.criacao, QDateTime(QDate(2024, 4, 12), QTime(10, 30, 0, 123)));
    EXPECT_EQ(cal.criacao_Bias, 180);
    EXPECT_EQ(cal.AsJSON(), R"({"criacao":"2024-04-12T10:30:00.123-03:00"})");

    TKvPIX pix;
    // original comes as a bare number and the withdrawal amount with a decimal comma; both are
    // accepted, "2,50" as 2.5. Text that is no number, such as "abc" below, throws and does not
    // turn into zero.
    pix.SetAsJSON(R"({"endToEndId":"E1","valor":"10.00","horario":"2024-04-12T10:30:00.000Z","componentesValor":{"original":12.3,"saque":{"valor":"2,50","modalidadeAgente":"AGTOT"}}})");
    EXPECT_DOUBLE_EQ(pix.componentesValor().original.valor, 12.3);
    EXPECT_DOUBLE_EQ(pix.componentesValor().saque.valor, 2.5);
    EXPECT_EQ(pix.horario_Bias, 0);
    EXPECT_THROW(pix.SetAsJSON(R"({"valor":"abc"})"), EKvJSONException);
}

TEST(PixSchemas, SetterChecks)
{
    TKvPIXDevedor dev;
    dev.Setcpf("529.982.247-25");
    EXPECT_EQ(dev.cpf(), "52998224725");
    // The check digits for 111222333 work out as 96, not 44, so the setter throws. It must do so
    // before storing: the next line expects the earlier CPF untouched.
    EXPECT_THROW(dev.Setcpf("111.222.333-44"), EKvPixException);
    EXPECT_EQ(dev.cpf(), "52998224725");
    // A postal code is reduced to its digits and padded on the left to eight, so "123" becomes
    // "00000123".
    dev.Setcep("123");
    EXPECT_EQ(dev.cep(), "00000123");
    dev.Setcep("70.800-100");
    EXPECT_EQ(dev.cep(), "70800100");

    TKvPIXCobGerada g;
    g.SettxId("  abc123  ");
    EXPECT_EQ(g.txId(), "abc123");
    // The switch makes SettxId stricter from here on: six characters passed before it, while the
    // five of "curto" now throw.
    g.SetIsBacen(true);
    EXPECT_THROW(g.SettxId("curto"), EKvPixException);

    TKvPIX pix;
    // Three asterisks count as having no txid, so the getter gives back an empty text.
    pix.Settxid("***");
    EXPECT_EQ(pix.txid(), "");
    EXPECT_THROW(pix.Setchave("nada"), EKvPixException);

    TKvPIXInfoAdicionalArray arr;
    for (int i = 0; i < 50; ++i)
        arr.New()->Setnome(QString::number(i));
    // Fifty entries are in, so the next New must throw. The try block is used because the message
    // is checked as well as the type; ADD_FAILURE catches the case where nothing is thrown.
    try {
        arr.New();
        ADD_FAILURE();
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "Limite de infoAdicionais atingido (50)");
    }
}

TEST(PixChecks, KeysTxIdsAndCodes)
{
    struct Caso {
        const char* chave;
        TKvPIXTipoChave tipo;
    };
    // A phone number needs its plus sign: the same 13 digits without it are no key. Eleven digits
    // count as a CPF when the check digits fit, which 52998224725 passes and 11122233344 fails.
    // The random key ends in z, which is no hexadecimal digit, yet is accepted, so its form
    // decides here.
    for (const Caso& c : std::vector<Caso>{{"+5561912345678", tchCelular},
                                           {"5561912345678", tchNenhuma},
                                           {"52998224725", tchCPF},
                                           {"11122233344", tchNenhuma},
                                           {"11222333000181", tchCNPJ},
                                           {"fulano@example.com", tchEmail},
                                           {"fulano@", tchNenhuma},
                                           {"123e4567-e12b-12d1-a456-42665544000z", tchAleatoria},
                                           {"", tchNenhuma}})
        EXPECT_EQ(IdentificarTipoChavePix(c.chave), c.tipo) << c.chave;
    // The arguments after the text are the maximum and the minimum length. The result is the error
    // message, empty when the txid is valid; with a minimum of 0 an empty txid passes.
    EXPECT_EQ(ValidarTxId(QString(25, 'a'), 35, 26), "Chave TxId inferior a 26 Caracteres");
    EXPECT_EQ(ValidarTxId(QString(36, 'a'), 35, 26), "Chave TxId excede 35 Caracteres");
    EXPECT_EQ(ValidarTxId("abc-def", 35, 0), "Caracteres inválidos no TxId");
    EXPECT_EQ(ValidarTxId("", 35, 0), "");
    // The valid range is 0 to 99999999, what fits in eight digits; both ends are tested along with
    // their neighbours outside.
    EXPECT_EQ(ValidarISPB(0), "");
    EXPECT_EQ(ValidarISPB(99999999), "");
    EXPECT_NE(ValidarISPB(100000000), "");
    EXPECT_NE(ValidarISPB(-1), "");
    // Thirty-two times the letter E passes and thirty-one fails: the length counts, and a date
    // inside is not asked for.
    EXPECT_EQ(ValidarEndToEndId(QString(32, 'E')), "");
    EXPECT_NE(ValidarEndToEndId(QString(31, 'E')), "");
    EXPECT_EQ(TextoParaStatusCobranca("  concluida "), stcCONCLUIDA);
    EXPECT_EQ(TipoCobrancaParaTexto(tcoCobV), "cobv");
    // A value outside the enum must give empty text, not an access beyond the known names.
    EXPECT_EQ(StatusCobrancaParaTexto(TKvPIXStatusCobranca(99)), "");
    EXPECT_EQ(FormatarValorPIX(1234.5), "1234.50");
    EXPECT_EQ(FormatarValorPIX(0), "0.00");
    const QString tx = GerarTxIdAleatorio();
    EXPECT_EQ(tx.size(), 32);
    EXPECT_EQ(ValidarTxId(tx, 35, 26), "");
    // The 32 characters plus four dashes make 36, the form accepted as a random key.
    EXPECT_EQ(FormatarGUID(tx).size(), 36);
    EXPECT_TRUE(ValidarChaveAleatoria(FormatarGUID(tx)));
}


TEST(CobVSchemas, RulesAndCalendar)
{
    TKvPIXCobVValor v;
    v.original = 10;
    v.multa.modalidade = pvmPercentual; // no value: only the modality
    v.desconto.modalidade = pdmValorFixo;
    for (int d : {5, 6}) {
        auto* e = v.desconto.descontosDataFixa().New();
        e->data = QDate(2024, 5, d);
        e->valorPerc = d;
    }
    EXPECT_EQ(v.AsJSON(), R"({"valor":{"original":"10.00","desconto":{"modalidade":1,"descontoDataFixa":[)"
                          R"({"data":"2024-05-05","valorPerc":"5.00"},{"data":"2024-05-06","valorPerc":"6.00"}]},"multa":{"modalidade":2}}})");
    // This third entry still fits; the fourth, on the next line, throws.
    v.desconto.descontosDataFixa().New();
    EXPECT_THROW(v.desconto.descontosDataFixa().New(), EKvPixException); // three at most
    // The entries stay in the list, but the modality decides what is written: with a per-day
    // value, valorPerc goes out and the list does not.
    v.desconto.modalidade = pdmValorDiaCorrido;
    v.desconto.valorPerc = 1;
    EXPECT_TRUE(v.AsJSON().contains(R"("desconto":{"modalidade":3,"valorPerc":"1.00"})"));

    // Reading by the modality: a per-day discount ignores a list.
    TKvPIXCobVValor lido;
    lido.SetAsJSON(R"({"valor":{"original":"1.00","desconto":{"modalidade":5,"valorPerc":"0.50","descontoDataFixa":[{"data":"2024-01-01","valorPerc":"1.00"}]}}})");
    EXPECT_EQ(lido.desconto.modalidade, pdmPercentualDiaCorrido);
    EXPECT_DOUBLE_EQ(lido.desconto.valorPerc, 0.5);
    EXPECT_EQ(lido.desconto.descontosDataFixa().Count(), 0);

    TKvPIXCobVGerada g;
    g.calendario.SetdataDeVencimento(QDate(2024, 5, 10));
    // txid, revisao, status and validadeAposVencimento are written even when unset, while criacao
    // is left out.
    EXPECT_EQ(g.AsJSON(), R"({"calendario":{"dataDeVencimento":"2024-05-10","validadeAposVencimento":0},"txid":"","revisao":0,"status":""})");
}

TEST(IniForms, RequestsReadFromIniTextOrFile)
{
    TKvPIXCobRevisada rev;
    // The result is false although the fields below are filled, so it must not be taken for an
    // error; bad input is reported by an exception, as the end of this test shows.
    EXPECT_FALSE(rev.LoadFromIni("[CobRevisada]\nchave=qualquer coisa\nvalorOriginal=12,50\ndevedorCPF=529.982.247-25\n"
                                 "devedorNome=Ana\nstatus=3\n[infoAdicionais001]\nnome=Pedido\nvalor=7\n"
                                 "[infoAdicionais002]\nnome=Mesa\nvalor=4\n[infoAdicionais004]\nnome=fora\n"));
    EXPECT_EQ(rev.chave(), "qualquer coisa"); // no key check on this path
    // The text has no expiry, so 3600 comes from the reader as the default.
    EXPECT_EQ(rev.calendario.expiracao, 3600);
    EXPECT_DOUBLE_EQ(rev.valor.original, 12.5);
    EXPECT_EQ(rev.devedor.cpf(), "52998224725");
    EXPECT_EQ(rev.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);
    ASSERT_EQ(rev.infoAdicionais().Count(), 2); // numbering stops at the first gap
    EXPECT_EQ(rev.infoAdicionais()[1]->nome(), "Mesa");

    QTemporaryDir dir;
    const QString arq = dir.filePath("cobv.ini");
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[CobVSolicitada]\r\ndataDeVencimento=2024-05-10\r\nvalidadeAposVencimento=30\r\nvalorOriginal=100\r\n"
            "multaModalidade=2\r\nmultaValorPercentual=2\r\ndescontoModalidade=3\r\ndescontoValorPercentual=1.5\r\n");
    // Closing flushes the buffered text to disk; without it LoadFromIni could find an empty file.
    f.close();
    TKvPIXCobVSolicitada cv;
    cv.LoadFromIni(arq);
    EXPECT_EQ(cv.calendario.dataDeVencimento(), QDate(2024, 5, 10));
    EXPECT_EQ(cv.calendario.validadeAposVencimento, 30);
    EXPECT_EQ(cv.valor.multa.modalidade, pvmPercentual);
    EXPECT_EQ(cv.valor.desconto.modalidade, pdmValorDiaCorrido);
    EXPECT_DOUBLE_EQ(cv.valor.desconto.valorPerc, 1.5);

    TKvPIXDevolucaoSolicitada dev;
    dev.LoadFromIni("[DevolucaoSolicitada]\nvalor=3.25\nnaturezaDevolucao=2\n");
    EXPECT_DOUBLE_EQ(dev.valor, 3.25);
    EXPECT_EQ(dev.natureza, ndRETIRADA);

    // Empty text and text without a section header give the same message, while a path to a file
    // that does not exist is named in its own.
    struct Caso {
        QString arg, msg;
    } ruins[] = {{"", "String INI informada não é válida."},
                 {"chave=x\nvalor=1", "String INI informada não é válida."},
                 {dir.filePath("nada.ini"), "Arquivo: " + dir.filePath("nada.ini") + " não encontrado."}};
    for (const auto& c : ruins) {
        try {
            dev.LoadFromIni(c.arg);
            ADD_FAILURE() << c.arg.toStdString();
        } catch (const EKvPixException& e) {
            EXPECT_EQ(e.Message(), c.msg);
        }
    }
}
