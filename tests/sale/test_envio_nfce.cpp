// The NFC-e hand-off end to end on the demo store through the emission
// service stand-in, which answers on its own timer while the station polls
// under the fake clock: authorised, rejected, contingency, late and silent
// answers, the DANFE on a file port and through a template, the robot and
// the resend on this station's rows only, a send never started inside
// another, and two stations closing at once. The QR code and the access key
// are checked against independent computations of the public rules.
#include "EmissorTeste.h"
#include "VendaFixture.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"
#include "platform/DataSet.h"
#include "platform/Timer.h"
#include "printing/KvRelatorioModelo.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/TimerForm.h"
#include "sale/uFormPrincipal.h"
#include "services/KvIBPTax.h"
#include "sim/emissor/Emissor.h"
#include "support/DbTestSupport.h"
#include "support/EnvioNFCeTeste.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using vendatest::kCSC;
// Coupons are keyed by COO and SERIAL together. Several tests give both stations the same number,
// so a query that forgets the serial touches the wrong row.
const QString kSerialA = QStringLiteral("PDV-A");
const QString kSerialB = QStringLiteral("PDV-B");

// Goes straight to OpenSSL so that the QR code is not checked with the code that made it. The
// buffer fits the largest digest; n brings the real length, 20 bytes for SHA-1, which become 40
// lower-case hex digits.
QString sha1Independente(const QByteArray& dados)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, dados.constData(), size_t(dados.size()));
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(n)).toHex());
}

// Modulo 11 with weights 2..9 from the right, as the access key layout gives it.
int digitoChave(const QString& chave43)
{
    int soma = 0, peso = 2;
    // For the digits 12 the sum is 2 x 2 + 1 x 3 = 7, the remainder 7 and the check digit 11 - 7 =
    // 4.
    for (int i = chave43.size() - 1; i >= 0; --i) {
        soma += chave43[i].digitValue() * peso;
        // Eight digits use up the weights 2 to 9, so the ninth from the right starts again at 2.
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit; both become 0.
    return resto < 2 ? 0 : 11 - resto;
}

// Gives the content of the first such element, without its CDATA wrapper if it has one, and an
// empty text when the element is absent. Entities are not decoded, and the dot matches line breaks
// so that content over several lines is found.
QString tag(const QString& xml, const QString& nome)
{
    const QRegularExpression re(QStringLiteral("<%1[^>]*>(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?</%1>").arg(nome),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(xml).captured(1);
}

// One line of a coupon to be written by inserirCupom(). Setting vlTotal records a total that
// disagrees with quantity times price, as the item value rejection needs.
struct ItemEnvio {
    int produto;
    double qtd;
    double valor;
    QVariant vlTotal = {}; // null: qtd x valor
};

// Writes a closed cash sale directly into the tables: the items, the header and one payment equal
// to the sum of the items. FLAG_ENVIAR is not among the columns, so the coupon has not been asked
// for until a send does it.
void inserirCupom(kv::db::Connection& c, int coo, const QString& serial, const std::vector<ItemEnvio>& itens,
              const QDateTime& quando, double troco = 0, const QString& extra = {})
{
    double total = 0;
    int n = 0;
    for (const ItemEnvio& i : itens) {
        // With 3 x 3.33 and vlTotal 10.50 the item counts as 10.50, not 9.99, and the header and
        // the payment follow that recorded figure.
        const double t = i.vlTotal.isNull() ? i.qtd * i.valor : i.vlTotal.toDouble();
        total += t;
        // Braced lists are evaluated from left to right, so ++n numbers the item before the
        // description reads n. The serial in the description later tells from the XML which
        // station's items were sent.
        c.execute(QStringLiteral("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_CONTRIBUINTE, ID_PRODUTO, QTD, "
                                   "VALOR, VALOR_LIQ, VL_TOTAL_PROD, DESCONTO, ACRESCIMO, CANCELADO, DESCRICAO) "
                                   "values (:coo, :serial, :item, 1, :p, :q, :v, :t, :vt, 0, 0, 'N', :d)"),
                    {{QStringLiteral("coo"), coo}, {QStringLiteral("serial"), serial}, {QStringLiteral("item"), ++n},
                     {QStringLiteral("p"), i.produto}, {QStringLiteral("q"), i.qtd}, {QStringLiteral("v"), i.valor},
                     {QStringLiteral("t"), t}, {QStringLiteral("vt"), i.vlTotal.isNull() ? QVariant(t) : i.vlTotal},
                     {QStringLiteral("d"), QStringLiteral("ITEM %1 DE %2").arg(n).arg(serial)}});
    }
    const QDate hoje = quando.date();
    // VALOR takes the change and VALOR_LIQUIDO the total of the sale; the two names are easily
    // mixed up.
    c.execute(QStringLiteral("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, DATA_MOVIMENTO, DATAHORA, ECF_TIPO, "
                               "VALOR, VALOR_LIQUIDO, CANCELADO, NAOFISCAL, INFADICIONALNFCE) "
                               "values (:coo, :serial, 1, :data, :dh, 'NFC-E', :troco, :total, 'N', 'N', :obs)"),
                {{QStringLiteral("coo"), coo}, {QStringLiteral("serial"), serial}, {QStringLiteral("data"), hoje},
                 {QStringLiteral("dh"), quando}, {QStringLiteral("troco"), troco},
                 {QStringLiteral("total"), total}, {QStringLiteral("obs"), extra}});
    c.execute(QStringLiteral("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, INDICE, DESCRICAO, "
                               "ID_CONTRIBUINTE, TIPO_CART) values (:coo, :serial, 1, :v, 'N', '1', 'DINHEIRO', 1, 0)"),
                {{QStringLiteral("coo"), coo}, {QStringLiteral("serial"), serial}, {QStringLiteral("v"), total}});
}

} // namespace

// Runs each case against the database engine given as parameter. The sender and the emission
// service meet in the store's tables, and waiting passes on the fake clock, so a wait of 21
// seconds costs no real time.
class EnvioNFCeTest : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::FakeClock clock;
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kv::db::Connection> db;
    // Shared with the senders made by novoEnvio(). Tests change it after the sender exists and
    // read AUTOROBO back from it, so it has to live as long as they do.
    TParametrosVenda par;
    std::unique_ptr<TImpressoraVenda> imp;
    TKvIBPTax ibpt;
    std::unique_ptr<TEnvioNFCe> envio;
    std::unique_ptr<kvsim::Emissor> emissor;
    // The printer port is a plain text file of the test station, which impresso() reads back as
    // the paper.
    QString porta;
    QStringList aguarde;
    QStringList display; // LabelDisplay: printing errors

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        // Without a store for this engine the other members stay null; the tests begin with the
        // same check and return, and the resets in TearDown accept null pointers.
        if (!store)
            return;
        db = store->connect();
        kv::storedb::applyStoreSchema(*db);
        kv::storedb::fillDemoStore(*db);
        // Products of the test, with the codes of the rate table below.
        const char* produtos[][4] = {{"990001", "CAMISETA TESTE", "61091000", "UN"},
                                     {"990002", "QUEIJO TESTE", "04061010", "KG"},
                                     {"990003", "SERVICO SEM TABELA", "99999999", "UN"}};
        // The third product has a code that the rate table below does not list, so its items must
        // add nothing to the approximate taxes.
        for (const auto& p : produtos)
            db->execute(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, NCM, UNIDADE, VALOR_VENDA) "
                                       "values (:id, :d, :ncm, :u, 1)"),
                        {{QStringLiteral("id"), QString::fromLatin1(p[0]).toInt()}, {QStringLiteral("d"), QString::fromLatin1(p[1])},
                         {QStringLiteral("ncm"), QString::fromLatin1(p[2])}, {QStringLiteral("u"), QString::fromLatin1(p[3])}});
        // The columns used by the checks are the federal rate for national goods, the state rate
        // and the municipal rate, in percent with a decimal comma: 13,45, 18,00 and 0,00 for the
        // first code.
        st.write(QStringLiteral("IBPT/TabelaIBPTaxSP.csv"),
                 "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                 "vigenciafim;chave;versao;fonte\r\n"
                 "61091000;;0;CAMISETAS;13,45;15,45;18,00;0,00;01/01/2026;31/12/2026;TESTE1;1.0.0;IBPT/teste\r\n"
                 "04061010;;0;QUEIJOS;10,00;12,00;7,00;2,00;01/01/2026;31/12/2026;TESTE1;1.0.0;IBPT/teste\r\n");
        porta = st.file(QStringLiteral("danfe.txt"));
        // Must come before novoEnvio(), which takes a reference to the printer object created
        // here.
        configurarImpressora(QStringLiteral("TIPOIMP=2\nIMPMODELO=1\nIMPPORTA=") + porta);
        par.PERGUNTAIMP = true;
        envio = novoEnvio(*db, kSerialA);
        envio->CarregarTabelaIBPT(ibpt, QStringLiteral("SP"));
        emissor = novoEmissor();
    }

    void TearDown() override
    {
        // Users go before what they use: the service and the sender first, then the printer the
        // sender refers to, then the connection, and the store last.
        emissor.reset();
        envio.reset();
        imp.reset();
        db.reset();
        store.reset();
    }

    // Writes the given lines as the PDV section of the settings and builds a new printer from
    // them. It leaves the fixture without a sender, so a test that calls it must create one again
    // and reload the rate table.
    void configurarImpressora(const QString& pdv)
    {
        // The sender holds a reference to the printer about to be replaced, so it has to go first.
        envio.reset();
        imp = std::make_unique<TImpressoraVenda>();
        st.write(QStringLiteral("ConfigGeral.ini"), (QStringLiteral("[PDV]\n") + pdv + u'\n').toUtf8());
        imp->ConfigurarImpressora(st.path(), 0, {});
    }

    // Makes the sender of one station. A second station made here still shares par, the printer
    // and the two text lists with the first; only the connection and the serial are its own.
    std::unique_ptr<TEnvioNFCe> novoEnvio(kv::db::Connection& c, const QString& serial)
    {
        auto e = std::make_unique<TEnvioNFCe>(c, par, *imp);
        e->Serial = serial;
        // The callbacks capture the fixture, so a sender must not outlive it.
        e->OnAguarde = [this](const QString& t) { aguarde << t; };
        e->OnDisplay = [this](const QString& t) { display << t; };
        e->tmpCadastro.Abrir();
        return e;
    }

    // The service gets the settings of the store rather than the fixture's connection object.
    std::unique_ptr<kvsim::Emissor> novoEmissor() { return vendatest::iniciarEmissor(vendatest::emissorTeste(store->settings())); }

    // The sale is dated by the fake clock, so date limits in the selections are measured on the
    // same time as the sends.
    void cupom(int coo, const QString& serial, const std::vector<ItemEnvio>& itens, double troco = 0,
               const QString& extra = {})
    {
        inserirCupom(*db, coo, serial, itens, clock.now(), troco, extra);
    }

    // The hand-off's send, the clock moved on until it ended.
    QString enviar(int coo, bool imprimir = false, bool reenvio = false)
    {
        return kvtest::enviarNFCe(clock, *envio, coo, imprimir, reenvio);
    }

    // A row that does not exist gives an empty record, which col() turns into an empty text, just
    // like NULL. An isEmpty() check alone therefore does not prove that the coupon is there.
    QSqlRecord linha(int coo, const QString& serial = kSerialA)
    {
        const auto r = db->rows(QStringLiteral("select * from CF_CUPOM where COO = :coo and SERIAL = :serial"),
                                {{QStringLiteral("coo"), coo}, {QStringLiteral("serial"), serial}});
        return r.empty() ? QSqlRecord() : r.front();
    }
    QString col(int coo, const char* c, const QString& serial = kSerialA)
    {
        return linha(coo, serial).value(QString::fromLatin1(c)).toString();
    }
    // Gives empty bytes both for a missing file and for an empty one: either way nothing was
    // printed.
    QByteArray impresso() const
    {
        QFile f(porta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Removing the file means that whatever impresso() finds next was printed after this point.
    void limparImpresso() const { QFile::remove(porta); }
};

TEST_P(EnvioNFCeTest, AuthorisedCashSalePrintsTheDanfeWithKeyQrCodeAndApproximateTaxes)
{
    if (!store)
        return;
    // The items come to 2 x 20 + 10 + 5 = 55,00 and the change is 5,00. The last product has no
    // rate.
    cupom(1, kSerialA, {{990001, 2, 20.00}, {990002, 1, 10.00}, {990003, 1, 5.00}}, 5.00, QStringLiteral("PEDIDO 12"));
    const qint64 inicio = clock.elapsedMs();
    const QString r = enviar(1, true);
    EXPECT_EQ(r, QString());
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_TRUE(display.isEmpty()) << display.join(u'|').toStdString();
    EXPECT_EQ(aguarde, QStringList{QStringLiteral("Aguarde...")});
    // Answered at the first polls, not after the whole wait.
    EXPECT_LT(clock.elapsedMs() - inicio, 3000);

    const QSqlRecord row = linha(1);
    EXPECT_EQ(row.value(QStringLiteral("FLAG_RETORNO")).toString(), QStringLiteral("P"));
    // The request is taken back once answered; left at S it would still count as a pending
    // request.
    EXPECT_NE(row.value(QStringLiteral("FLAG_ENVIAR")).toString(), QStringLiteral("S"));
    const QString chave = row.value(QStringLiteral("CHAVENFCE")).toString();
    const QString protocolo = row.value(QStringLiteral("PROTOCOLONFCE")).toString();
    ASSERT_EQ(chave.size(), 44);
    // The last digit is worked out again from the 43 before it.
    EXPECT_EQ(chave.right(1).toInt(), digitoChave(chave.left(43)));
    // In the access key, positions 20 and 21 counted from zero hold the document model, 65 for the
    // NFC-e, and position 34 the emission type, 1 for normal.
    EXPECT_EQ(chave.mid(20, 2), QStringLiteral("65"));
    EXPECT_EQ(chave.mid(34, 1), QStringLiteral("1"));
    EXPECT_EQ(protocolo.size(), 15);
    EXPECT_EQ(row.value(QStringLiteral("NUMERONFCE")).toInt(), 1);

    // The document as loaded for printing: normal emission, the change of the
    // coupon, the approximate taxes of the items found in the table.
    kv::TNFe& nfe = envio->KvNFe1.NotasFiscais()[0].NFe();
    EXPECT_EQ(nfe.Ide.tpEmis, kv::TdfTipoEmissao::teNormal);
    EXPECT_EQ(nfe.procNFe.nProt, protocolo);
    EXPECT_DOUBLE_EQ(nfe.Total.ICMSTot.vNF, 55.00);
    // The change and the taxes are handed to more than one printing component, whichever of them
    // prints, so they are sampled on different ones.
    EXPECT_DOUBLE_EQ(imp->KvECF1.vTroco, 5.00);
    EXPECT_DOUBLE_EQ(imp->KvNFCE.vTroco, 5.00);
    // Federal: 13,45% of 40 is 5,38 and 10% of 10 is 1,00, together 6,38. State: 18% of 40 is 7,20
    // and 7% of 10 is 0,70, together 7,90. Municipal: 2% of 10 is 0,20.
    EXPECT_DOUBLE_EQ(imp->KvECF1.vTribFed, 6.38);
    EXPECT_DOUBLE_EQ(imp->KvNFCEGeneric.vTribEst, 7.90);
    EXPECT_DOUBLE_EQ(imp->KvECF1.vTribMun, 0.20);
    // The coupon's own observation comes first and the tax text is added after it. The total of
    // 14,48 is 6,38 + 7,90 + 0,20.
    EXPECT_EQ(nfe.InfAdic.infCpl.toStdString(),
              "PEDIDO 12\r\nTrib aprox R$ 6,38 Federal, R$ 7,90 Estadual e R$ 0,20 Municipal\r\rFonte IBPT TESTE1\r"
              "IBPT/teste\r\rTributos Totais Incidentes (Lei Federal 12.741/12): R$ 14,48");
    // After the send the receipt printer is the component's printer again.
    EXPECT_EQ(envio->KvNFe1.DANFE(), static_cast<kv::TKvDFeDANFeReportBase*>(&imp->KvECF1));

    const QByteArray papel = impresso();
    // The paper carries the key in its printed grouping, not as the 44 digits stored on the row,
    // so it is formatted before the search.
    EXPECT_TRUE(papel.contains(kv::FormatarChaveAcesso(chave).toLatin1())) << papel.toStdString();
    EXPECT_TRUE(papel.contains(tag(row.value(QStringLiteral("XML_RETORNO")).toString(), QStringLiteral("qrCode")).toLatin1()));
    EXPECT_TRUE(papel.contains(protocolo.toLatin1()));
    EXPECT_FALSE(papel.contains("CONTING"));

    // One history line, written with the answer.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from EMISSOR_HISTORICO where COO = 1 and RESPOSTA = 'P'")).toInt(), 1);
}

TEST_P(EnvioNFCeTest, QrCodeAndConsultationAddressFollowThePublicRule)
{
    if (!store)
        return;
    // The rule is set by coupon number before the send: coupon 1 is answered normally and coupon 2
    // in contingency, which gives one QR code of each form.
    emissor->settings().regras.insert(2, kvsim::RespostaEmissor::Contingencia);
    cupom(1, kSerialA, {{990001, 1, 20.00}});
    // A quantity of 1.5 gives 15.00, which shows that the QR code writes the amount with a point
    // and two decimals.
    cupom(2, kSerialA, {{990002, 1.5, 10.00}});
    ASSERT_EQ(enviar(1), QString());
    ASSERT_EQ(enviar(2), QString());

    // The state's addresses as the public table lists them.
    QString urlQr;
    QString urlConsulta;
    {
        // Naming the resource needs nothing yet; it is the open further down that needs the
        // resources registered.
        QFile f(QStringLiteral(":/kvfiscal/nfce-enderecos.csv"));
        kv::TKvNFe carregarRecursos; // registers the fiscal resources
        (void)carregarRecursos;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& l : f.readAll().split('\n'))
                if (l.startsWith("SP;H;")) {
                    // After the state and the environment letter, the third column is the QR code
                    // address and the fourth the consultation address.
                    const QList<QByteArray> c = l.trimmed().split(';');
                    urlQr = QString::fromUtf8(c[2]);
                    urlConsulta = QString::fromUtf8(c[3]);
                }
    }
    ASSERT_FALSE(urlConsulta.isEmpty());
    ASSERT_FALSE(urlQr.isEmpty());

    struct Caso {
        int coo;
        bool offline;
    } casos[] = {{1, false}, {2, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.coo);
        const QString xml = col(c.coo, "XML_RETORNO");
        const QString chave = col(c.coo, "CHAVENFCE");
        const QString qr = tag(xml, QStringLiteral("qrCode"));
        EXPECT_EQ(tag(xml, QStringLiteral("urlChave")), urlConsulta);
        ASSERT_TRUE(qr.startsWith(urlQr + QStringLiteral("?p="))) << qr.toStdString();
        // The 3 skips the characters of ?p=. Online there are five fields: key, version,
        // environment, CSC identifier and hash. Offline there are eight, with the day, the total
        // and the digest placed before the CSC identifier.
        const QStringList p = qr.mid(urlQr.size() + 3).split(u'|');
        const QString hash = p.last();
        // Everything but the hash itself, joined again with the same bars. The CSC is then added
        // directly behind, with no bar between.
        const QString semHash = QStringList(p.mid(0, p.size() - 1)).join(u'|');
        EXPECT_EQ(p[0], chave);
        EXPECT_EQ(p[1], QStringLiteral("2"));
        EXPECT_EQ(p[2], QStringLiteral("2")); // homologation
        // The CSC identifier without its leading zeros, then SHA-1 over the
        // parameters followed by the CSC itself.
        EXPECT_EQ(p[p.size() - 2], QStringLiteral("1"));
        EXPECT_EQ(hash.toLower(), sha1Independente((semHash + kCSC).toUtf8()));
        if (c.offline) {
            // Fatal because the checks that follow index fields 3 to 5, whose meaning depends on
            // the longer form.
            ASSERT_EQ(p.size(), 8);
            EXPECT_EQ(chave.mid(34, 1), QStringLiteral("9"));
            EXPECT_EQ(p[3], clock.now().toString(QStringLiteral("dd")));
            EXPECT_EQ(p[4], QStringLiteral("15.00"));
            // The digest goes in as the hex of its Base64 characters, not as the hex of the
            // decoded bytes.
            EXPECT_EQ(p[5].toLower(), QString::fromLatin1(tag(xml, QStringLiteral("DigestValue")).toLatin1().toHex()));
            EXPECT_TRUE(col(c.coo, "PROTOCOLONFCE").isEmpty());
        } else {
            EXPECT_EQ(p.size(), 5);
        }
    }
}

TEST_P(EnvioNFCeTest, AnswersOfTheServiceTable)
{
    if (!store)
        return;
    using R = kvsim::RespostaEmissor;
    struct Caso {
        const char* nome;
        R resposta;
        QString resultado;     // what the send ends with
        QString mensagem;      // message shown; empty: none
        bool impresso;
        bool contingencia;     // notices on paper
        // Bounds for the fake time a send may take. An answer after 10 seconds must end it between
        // 10 and 12, and the wait without an answer gives up at exactly 21.
        qint64 minimoMs, maximoMs;
        QString flagEnviar;    // left on the row
    };
    const QString rejeicao = QStringLiteral("Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso");
    // The two cases marked Atrasar differ only in their minimum time, from which the loop derives
    // the delay. FLAG_ENVIAR stays at S just where no answer came, so the request is still
    // standing.
    const Caso casos[] = {
        {"authorised", R::Autorizar, {}, {}, true, false, 0, 3000, QStringLiteral("N")},
        {"rejected", R::Rejeitar, rejeicao, rejeicao, false, false, 0, 3000, QStringLiteral("N")},
        {"contingency", R::Contingencia, {}, {}, true, true, 0, 3000, QStringLiteral("N")},
        {"late but within the wait", R::Atrasar, {}, {}, true, false, 10000, 12000, QStringLiteral("N")},
        {"later than the wait", R::Atrasar, TEnvioNFCe::kExcedida, TEnvioNFCe::kExcedida, false, false, 21000, 21000,
         QStringLiteral("S")},
        {"never", R::Nunca, TEnvioNFCe::kExcedida, TEnvioNFCe::kExcedida, false, false, 21000, 21000, QStringLiteral("S")},
    };
    int coo = 10;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ++coo;
        emissor->settings().regras.insert(coo, c.resposta);
        // A minimum of 21000 is above 20000 and sets a delay of 60 seconds, far past the wait; the
        // other cases get 10 seconds. The delay matters only where the answer is Atrasar.
        emissor->settings().atrasoMs = c.minimoMs > 20000 ? 60000 : 10000;
        cupom(coo, kSerialA, {{990001, 1, 20.00}});
        // Messages and paper are cleared for each case, as both would otherwise still hold the
        // results of the case before.
        op.messages.clear();
        limparImpresso();
        const qint64 inicio = clock.elapsedMs();
        EXPECT_EQ(enviar(coo, true), c.resultado);
        const qint64 gasto = clock.elapsedMs() - inicio;
        EXPECT_GE(gasto, c.minimoMs);
        EXPECT_LE(gasto, c.maximoMs);
        if (c.mensagem.isEmpty()) {
            EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
        } else {
            // Fatal because the first message is read right below.
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.messages[0].text, c.mensagem);
            EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
        }
        const QByteArray papel = impresso();
        EXPECT_EQ(!papel.isEmpty(), c.impresso);
        // A contingency note must carry its notices and other paper must not; where nothing was
        // printed the text is empty and both searches are false.
        EXPECT_EQ(papel.contains("CONTING"), c.contingencia);
        EXPECT_EQ(papel.contains("Pendente de autoriza"), c.contingencia);
        EXPECT_EQ(col(coo, "FLAG_ENVIAR"), c.flagEnviar);
        if (c.impresso) {
            EXPECT_EQ(envio->KvNFe1.NotasFiscais()[0].NFe().Ide.tpEmis,
                      c.contingencia ? kv::TdfTipoEmissao::teOffLine : kv::TdfTipoEmissao::teNormal);
        }
    }
    // A silent resend shows nothing, whatever the answer.
    cupom(30, kSerialA, {{990001, 1, 20.00}});
    emissor->settings().regras.insert(30, R::Rejeitar);
    op.messages.clear();
    EXPECT_EQ(enviar(30, true, true), rejeicao);
    EXPECT_TRUE(op.messages.empty());
}

TEST_P(EnvioNFCeTest, TemplateDanfePrintsThroughItsTemplateNotTheReceiptPrinter)
{
    if (!store)
        return;
    // The port is still configured, so an empty file at the end means that the template route was
    // chosen, not that there was nowhere to print.
    configurarImpressora(QStringLiteral("TIPOIMP=0\nIMPMODELO=1\nIMPPORTA=") + porta);
    // configurarImpressora() dropped the old sender, and the rate table belongs to the sender, so
    // both are set up again.
    envio = novoEnvio(*db, kSerialA);
    envio->CarregarTabelaIBPT(ibpt, QStringLiteral("SP"));
    const QString pdf = st.file(QStringLiteral("danfe.pdf"));
    QStringList impressoras;
    // The factory is static and so shared by later tests; the old one is kept to be put back after
    // the send.
    const auto antes = TKvRelatorioPreparado::CriarImpressora;
    // Each printer asked for is recorded and sent to a PDF file, so the test needs no real printer
    // and can measure the output.
    TKvRelatorioPreparado::CriarImpressora = [&](const QString& nome) {
        impressoras << nome;
        auto p = std::make_unique<QPrinter>();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    };
    cupom(1, kSerialA, {{990001, 1, 20.00}});
    EXPECT_EQ(enviar(1, true), QString());
    // Put back at once, because the replacement refers to local variables of this test.
    TKvRelatorioPreparado::CriarImpressora = antes;
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(impressoras, QStringList{QString()});
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(impresso().isEmpty());
}

TEST_P(EnvioNFCeTest, RobotSendsThisStationsRejectedCouponAfterAMinuteIdle)
{
    if (!store)
        return;
    TTimerForm robo(QStringLiteral("TimerRobo"), 1000, true, nullptr);
    envio->TimerRobo = &robo;
    QStringList rotulos;
    envio->OnRobo = [&](const QString& c, const QString&) { rotulos << c; };
    // Never updated, so the station counts as idle from this moment on.
    qint64 ultima = clock.elapsedMs();
    envio->UltimaEntradaMs = [&] { return ultima; };
    auto b = novoEnvio(*db, kSerialB);

    // Both stations have coupon 5 rejected.
    emissor->settings().padrao = kvsim::RespostaEmissor::Rejeitar;
    cupom(5, kSerialA, {{990001, 1, 20.00}});
    cupom(5, kSerialB, {{990002, 1, 10.00}});
    // Sent as a resend, which keeps the rejection from being shown; the check for no messages at
    // the end relies on it.
    EXPECT_EQ(enviar(5, false, true), emissor->settings().mensagemRejeicao);
    EXPECT_EQ(kvtest::enviarNFCe(clock, *b, 5, false, true), emissor->settings().mensagemRejeicao);
    // From here a send would be authorised, so a coupon still marked E proves that it was not sent
    // again.
    emissor->settings().padrao = kvsim::RespostaEmissor::Autorizar;

    // Under a minute of idleness, or with items in the sale, nothing is sent.
    clock.advance(1000);
    envio->TimerRoboTimer();
    EXPECT_EQ(col(5, "FLAG_RETORNO"), QStringLiteral("E"));
    EXPECT_EQ(robo.Interval(), 1000);

    clock.advance(60000);
    envio->TimerRoboTimer();
    // The tick returns at once; the answer is waited for on the timers, the
    // robot's own timer stopped meanwhile.
    EXPECT_TRUE(envio->Enviando());
    // AUTOROBO is true only while the robot's send is running and is expected back at false once
    // it ended.
    EXPECT_TRUE(par.AUTOROBO);
    EXPECT_FALSE(robo.isActive());
    EXPECT_EQ(rotulos, QStringList{QStringLiteral("ENVIANDO...")});
    envio->TimerRoboTimer(); // a tick meanwhile starts nothing
    // At most 1000 steps of 250 ms, so 250 seconds of fake time: a send that never ends fails at
    // the assertion below instead of hanging the test.
    for (int i = 0; i < 1000 && envio->Enviando(); ++i)
        clock.advance(250);
    ASSERT_FALSE(envio->Enviando());
    EXPECT_EQ(col(5, "FLAG_RETORNO"), QStringLiteral("P"));
    EXPECT_FALSE(col(5, "PROTOCOLONFCE").isEmpty());
    // Exactly two texts: the tick made during the send added none.
    EXPECT_EQ(rotulos, (QStringList{QStringLiteral("ENVIANDO..."), QStringLiteral("STATUS ROBÔ ")}));
    EXPECT_FALSE(par.AUTOROBO);
    EXPECT_EQ(robo.Interval(), 1000);
    EXPECT_TRUE(op.messages.empty());
    // The other station's coupon with the same number is not touched.
    EXPECT_EQ(col(5, "FLAG_RETORNO", kSerialB), QStringLiteral("E"));
    EXPECT_TRUE(col(5, "PROTOCOLONFCE", kSerialB).isEmpty());
}

// Which coupon the robot and the resend pick: a missing protocol is NULL or
// empty, an answer flag must be there for the robot, another station's
// rows, cancelled, non-fiscal and numbered ones are left out.
TEST_P(EnvioNFCeTest, RobotAndResendSelectTheCouponsWithoutProtocol)
{
    if (!store)
        return;
    // The two selections differ on purpose. Only the robot takes non-fiscal, numbered and old
    // coupons (9, 10, 12); only the resend takes those without an answer flag, already asked or of
    // another ECF_TIPO (4, 5, 6, 11). Cancelled and authorised coupons and other stations' go to
    // neither.
    const struct {
        int coo;
        const char* serial;
        const char* sets; // SQL assignments over the fresh coupon
        bool robo, pendente;
    } casos[] = {
        {1, "PDV-A", "FLAG_RETORNO = 'E', PROTOCOLONFCE = NULL", true, true},
        {2, "PDV-A", "FLAG_RETORNO = 'E', PROTOCOLONFCE = ''", true, true},
        {3, "PDV-A", "FLAG_RETORNO = 'P', PROTOCOLONFCE = '135', NUMERONFCE = 3", false, false},
        {4, "PDV-A", "FLAG_RETORNO = NULL, PROTOCOLONFCE = NULL", false, true},
        {5, "PDV-A", "FLAG_RETORNO = '', PROTOCOLONFCE = ''", false, true},
        {6, "PDV-A", "FLAG_RETORNO = 'E', FLAG_ENVIAR = 'S'", false, true},
        {7, "PDV-A", "FLAG_RETORNO = 'E', CANCELADO = 'S'", false, false},
        {8, "PDV-A", "FLAG_RETORNO = 'E', CANCELADO = NULL, NAOFISCAL = NULL", true, true},
        {9, "PDV-A", "FLAG_RETORNO = 'E', NAOFISCAL = 'S'", true, false},
        {10, "PDV-A", "FLAG_RETORNO = 'E', NUMERONFCE = 12", true, false},
        {11, "PDV-A", "FLAG_RETORNO = 'E', ECF_TIPO = 'ECF'", false, true},
        {12, "PDV-A", "FLAG_RETORNO = 'E', DATA_MOVIMENTO = :antiga", true, false},
        {13, "PDV-B", "FLAG_RETORNO = 'E'", false, false},
    };
    const QDate hoje = clock.now().date();
    for (const auto& c : casos) {
        const QString serial = QString::fromLatin1(c.serial);
        cupom(c.coo, serial, {{990001, 1, 20.00}});
        // The assignments are put into the text of the statement, while the values stay bound. The
        // date is supplied for each case though only case 12 names it; four months back lies
        // outside the resend's three.
        db->execute(QStringLiteral("update CF_CUPOM set %1 where COO = :coo and SERIAL = :s").arg(QString::fromLatin1(c.sets)),
                    {{QStringLiteral("coo"), c.coo}, {QStringLiteral("s"), serial},
                     {QStringLiteral("antiga"), hoje.addMonths(-4)}});
    }
    // A coupon without items is never picked.
    db->execute(QStringLiteral("insert into CF_CUPOM (COO, SERIAL, ECF_TIPO, FLAG_RETORNO, DATA_MOVIMENTO) "
                               "values (14, 'PDV-A', 'NFC-E', 'E', :d)"),
                {{QStringLiteral("d"), hoje}});

    // Keeps the order in which the query returned the rows, so the comparisons below check the
    // sorting as well.
    const auto coos = [&](const QString& sql, const kv::db::Params& p) {
        QList<int> out;
        for (const QSqlRecord& r : db->rows(sql, p))
            out << r.value(0).toInt();
        return out;
    };
    // The robot is expected to go up in coupon number, 1, 2, 8, 9, 10, 12, and the resend to come
    // down, 11, 8, 6, 5, 4, 2, 1, hence append for one and prepend for the other.
    QList<int> robo, pendente;
    for (const auto& c : casos) {
        if (c.robo)
            robo << c.coo;
        if (c.pendente)
            pendente.prepend(c.coo);
    }
    EXPECT_EQ(coos(TEnvioNFCe::SqlRobo(), {{QStringLiteral("serial"), kSerialA}}), robo);
    EXPECT_EQ(coos(TEnvioNFCe::SqlPendentes(), {{QStringLiteral("serial"), kSerialA},
                                                {QStringLiteral("inicio"), hoje.addMonths(-3)},
                                                {QStringLiteral("hoje"), hoje}}),
              pendente);
}

// The robot's and the resend's selections run every second and every half
// hour: on the embedded engine each reads through an index, never the table.
TEST(EnvioNFCeSelecao, RobotAndResendSelectionsReadThroughIndexes)
{
    kvtest::TestStation station;
    kv::db::Connection c;
    kv::storedb::openSqliteStore(c, station.file(QStringLiteral("KorviPDV.db")), QStringLiteral("robo-plano"));
    for (const QString& sql : {TEnvioNFCe::SqlRobo(), TEnvioNFCe::SqlPendentes(), TEnvioNFCe::SqlRejeitados()}) {
        QString plano;
        // SQLite describes the plan in the detail column, one row per step. One set of parameters
        // serves the three statements, which do not all use the same ones.
        for (const QSqlRecord& r : c.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql,
                                          {{QStringLiteral("serial"), kSerialA},
                                           {QStringLiteral("inicio"), QDate(2026, 1, 1)},
                                           {QStringLiteral("hoje"), QDate(2026, 4, 1)},
                                           {QStringLiteral("msg"), TEnvioNFCe::kRejeicaoValorItem}}))
            plano += r.value(QStringLiteral("detail")).toString() + u'\n';
        // Looks for the table or its alias C. The word boundary after the name keeps a step on
        // CF_CUPOM_ITEM from matching, since the underscore counts as part of the word.
        EXPECT_FALSE(plano.contains(QRegularExpression(QStringLiteral("\\bSCAN (C|CF_CUPOM)\\b"))))
            << sql.toStdString() << "\n" << plano.toStdString();
        EXPECT_TRUE(plano.contains(QStringLiteral("USING INDEX IX_CF_CUPOM_"))) << sql.toStdString() << "\n" << plano.toStdString();
    }
}

TEST_P(EnvioNFCeTest, ASendIsNeverStartedInsideAnotherButWaitsForIt)
{
    if (!store)
        return;
    // The robot ticks every second while a send waits for an answer that
    // never comes; another coupon is ready for the robot.
    TTimerForm robo(QStringLiteral("TimerRobo"), 1000, true, nullptr);
    envio->TimerRobo = &robo;
    // A last input two minutes before time zero makes the station idle from the first tick, so
    // only the running send can hold the robot back.
    envio->UltimaEntradaMs = [] { return qint64(-120000); };
    QObject::connect(&robo, &kv::Timer::timeout, [&] { envio->TimerRoboTimer(); });
    TTimerForm reenvio(QStringLiteral("TimerNotificacao"), 5000, true, nullptr);
    envio->TimerNotificacao = &reenvio;
    QObject::connect(&reenvio, &kv::Timer::timeout, [&] { envio->TimerNotificacaoTimer(); });
    // The dash means that no answer has come yet. An empty text cannot serve for that, as it is
    // what a successful send returns.
    QString aninhado = QStringLiteral("-");
    QString pedidoDurante = QStringLiteral("-");
    kv::Timer direto;
    direto.setSingleShot(true);
    QObject::connect(&direto, &kv::Timer::timeout, [&] {
        // Runs from a timer while another send is waiting, the very moment when a nested send
        // could start.
        envio->EnviarNFCeAssincrono(8, false, false, [&](const QString& r, const QString&) { aninhado = r; });
        // Read directly after the call: an empty flag shows that coupon 8 was only put in the
        // queue.
        pedidoDurante = col(8, "FLAG_ENVIAR");
    });
    // Three seconds from here: coupon 7 is rejected quickly, before that, and the timer then fires
    // inside the 21 second wait of coupon 9.
    direto.start(3000);

    // The rejection leaves coupon 7 with an answer flag and no protocol, which makes it the
    // robot's candidate for the rest of the test.
    emissor->settings().regras.insert(7, kvsim::RespostaEmissor::Rejeitar);
    cupom(7, kSerialA, {{990001, 1, 20.00}});
    cupom(8, kSerialA, {{990002, 1, 10.00}});
    cupom(9, kSerialA, {{990002, 1, 10.00}});
    enviar(7, false, true);
    emissor->settings().regras.insert(9, kvsim::RespostaEmissor::Nunca);
    op.messages.clear();

    EXPECT_EQ(enviar(9), TEnvioNFCe::kExcedida);
    // The call made meanwhile was not asked while 9 waited, and is not
    // refused: it goes out as soon as 9 ends and gets its own answer.
    EXPECT_TRUE(pedidoDurante.isEmpty()) << pedidoDurante.toStdString();
    // Still unanswered when coupon 9 has ended, although its request is already written, as the
    // next check shows.
    EXPECT_EQ(aninhado, QStringLiteral("-"));
    EXPECT_FALSE(col(8, "FLAG_ENVIAR").isEmpty());
    // Moves the clock on until the condition holds; it is asserted, so running out of time fails
    // here rather than at the values below.
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return aninhado != QStringLiteral("-"); }));
    EXPECT_EQ(aninhado, QString());
    EXPECT_EQ(col(8, "FLAG_RETORNO"), QStringLiteral("P"));
    // The robot's coupon 7 was not asked inside either send.
    EXPECT_EQ(col(7, "FLAG_RETORNO"), QStringLiteral("E"));
    // The resend's tick during the wait comes back soon instead of in half an hour.
    EXPECT_EQ(reenvio.Interval(), 60000);
    // Only the timeout of coupon 9 is shown; the queued send succeeded and had nothing to tell.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, TEnvioNFCe::kExcedida);
}

TEST_P(EnvioNFCeTest, ResendFixesOnlyThisStationsItemValuesAndSendsAgain)
{
    if (!store)
        return;
    TTimerForm reenvio(QStringLiteral("TimerNotificacao"), 180000, true, nullptr);
    envio->TimerNotificacao = &reenvio;
    // 3 x 3.33 recorded as 10.50: the service refuses the item value.
    cupom(3, kSerialA, {{990001, 3, 3.33, 10.50}, {990002, 1, 2.50}});
    cupom(3, kSerialB, {{990001, 3, 3.33, 10.50}});
    cupom(4, kSerialA, {{990002, 1, 4.00}}); // never sent
    // Paid what the items come to once fixed: the payments are checked
    // against the note's total too.
    db->execute(QStringLiteral("update CF_CUPOM_FPG set VALOR = 12.49 where COO = 3 and SERIAL = :s"),
                {{QStringLiteral("s"), kSerialA}});
    EXPECT_EQ(enviar(3, false, true), TEnvioNFCe::kRejeicaoValorItem);
    // A rejection assigns no number. The resend depends on it, because it leaves out coupons that
    // already have one.
    EXPECT_TRUE(linha(3).value(QStringLiteral("NUMERONFCE")).isNull());
    // The same coupon number of another station, rejected likewise.
    db->execute(QStringLiteral("update CF_CUPOM set FLAG_RETORNO = 'E', MSG_RETORNO = :m where COO = 3 and SERIAL = :s"),
                {{QStringLiteral("m"), TEnvioNFCe::kRejeicaoValorItem}, {QStringLiteral("s"), kSerialB}});

    // One tick both repairs the recorded item values and starts the resend; the sends themselves
    // then go on with the clock.
    envio->TimerNotificacaoTimer();
    // A tick that starts work sets the next one for half an hour later, whatever interval the
    // timer had before.
    EXPECT_EQ(reenvio.Interval(), 1800000);
    for (int i = 0; i < 1000 && envio->Reenviando(); ++i)
        clock.advance(250);
    ASSERT_FALSE(envio->Reenviando());
    EXPECT_EQ(col(3, "FLAG_RETORNO"), QStringLiteral("P"));
    EXPECT_EQ(col(4, "FLAG_RETORNO"), QStringLiteral("P"));
    // Reads the recorded total of one item of coupon 3, by station, so that a repair reaching the
    // wrong station would show.
    const auto total = [&](const QString& serial, int item) {
        return db->scalar(QStringLiteral("select VL_TOTAL_PROD from CF_CUPOM_ITEM where COO = 3 and SERIAL = :s and ITEM = :i"),
                          {{QStringLiteral("s"), serial}, {QStringLiteral("i"), item}})
            .toDouble();
    };
    // 3 x 3.33 = 9.99 replaces the 10.50. With the untouched 2.50 the note comes to 12.49, which
    // is what the payment was set to above.
    EXPECT_DOUBLE_EQ(total(kSerialA, 1), 9.99);
    EXPECT_DOUBLE_EQ(total(kSerialA, 2), 2.50);
    EXPECT_DOUBLE_EQ(total(kSerialB, 1), 10.50);
    EXPECT_EQ(col(3, "FLAG_RETORNO", kSerialB), QStringLiteral("E"));
    EXPECT_TRUE(op.messages.empty());
}

TEST_P(EnvioNFCeTest, ResendRunsOnTheTimersOneCouponAtATimeAndSkipsOnesAnsweredMeanwhile)
{
    if (!store)
        return;
    TTimerForm reenvio(QStringLiteral("TimerNotificacao"), 180000, true, nullptr);
    envio->TimerNotificacao = &reenvio;
    // Placed in the middle of the queue: a coupon that is never answered must time out and let the
    // next ones go.
    emissor->settings().regras.insert(13, kvsim::RespostaEmissor::Nunca);
    for (int coo : {11, 12, 13, 14})
        cupom(coo, kSerialA, {{990001, 1, 20.00}});
    cupom(12, kSerialB, {{990001, 1, 20.00}}); // another station's: never asked from here

    // The tick returns at once: the first coupon is asked and nothing else yet.
    envio->TimerNotificacaoTimer();
    EXPECT_TRUE(envio->Reenviando());
    // The resend starts with the highest number, so 14 is the one asked while the others wait.
    EXPECT_EQ(col(14, "FLAG_ENVIAR"), QStringLiteral("S"));
    for (int coo : {11, 12, 13})
        EXPECT_TRUE(col(coo, "FLAG_ENVIAR").isEmpty()) << coo;
    // A second tick meanwhile queues nothing twice and comes back soon.
    envio->TimerNotificacaoTimer();
    EXPECT_EQ(reenvio.Interval(), 60000);

    // Coupon 12 gets its answer by another way before its turn.
    db->execute(QStringLiteral("update CF_CUPOM set FLAG_RETORNO = 'P', PROTOCOLONFCE = '135260000000001', "
                               "NUMERONFCE = 77 where COO = 12 and SERIAL = :s"),
                {{QStringLiteral("s"), kSerialA}});
    for (int i = 0; i < 1000 && envio->Reenviando(); ++i)
        clock.advance(250);
    ASSERT_FALSE(envio->Reenviando());

    // Counts the send requests the service has recorded for a coupon, which tells a coupon asked
    // twice from one asked once.
    const auto pedidos = [&](int coo, const QString& serial) {
        return db->scalar(QStringLiteral("select count(*) from EMISSOR_HISTORICO where COO = :c and SERIAL = :s "
                                         "and OPERACAO = 'ENVIO'"),
                          {{QStringLiteral("c"), coo}, {QStringLiteral("s"), serial}})
            .toInt();
    };
    EXPECT_EQ(pedidos(14, kSerialA), 1);
    EXPECT_EQ(pedidos(11, kSerialA), 1);
    // Coupon 12 was in the queue when the tick ran, so this shows that each coupon is looked at
    // again when its turn comes.
    EXPECT_EQ(pedidos(12, kSerialA), 0);
    EXPECT_EQ(pedidos(12, kSerialB), 0);
    EXPECT_EQ(col(12, "NUMERONFCE"), QStringLiteral("77"));
    EXPECT_TRUE(col(12, "FLAG_ENVIAR", kSerialB).isEmpty());
    EXPECT_EQ(col(13, "FLAG_ENVIAR"), QStringLiteral("S")); // asked, never answered
    // Coupons 14, 13 and 11. The service saw none for 12, of either station.
    EXPECT_EQ(emissor->pedidosVistos(), 3);
    EXPECT_TRUE(op.messages.empty());
}

TEST_P(EnvioNFCeTest, TheResendHoldsTheServiceForOneCouponAtATimeAndWaitingSendsGoFirst)
{
    if (!store)
        return;
    TTimerForm reenvio(QStringLiteral("TimerNotificacao"), 180000, true, nullptr);
    envio->TimerNotificacao = &reenvio;
    // Each answer takes 1.5 seconds, so the 600 ms passed below end in the middle of coupon 13's
    // send.
    emissor->settings().atrasoMs = 1500;
    emissor->settings().padrao = kvsim::RespostaEmissor::Atrasar;
    for (int coo : {11, 12, 13})
        cupom(coo, kSerialA, {{990001, 1, 20.00}});
    envio->TimerNotificacaoTimer();
    ASSERT_EQ(col(13, "FLAG_ENVIAR"), QStringLiteral("S"));
    clock.advance(600);
    for (int coo : {20, 21})
        cupom(coo, kSerialA, {{990001, 1, 20.00}});

    // The management screen asks, then the closing sale: neither is refused,
    // both wait for coupon 13 only, and the sale's goes first.
    struct Fim {
        // Set together with the other fields in the callback, so pedidosAntes shows the state at
        // the moment that send ended.
        bool terminou = false;
        QString resultado;
        QStringList pedidosAntes; // the resend's coupons asked by then
    };
    // Any value in FLAG_ENVIAR counts as asked, because the flag changes to N once the answer is
    // there but does not become empty again.
    const auto pedidos = [&] {
        QStringList r;
        for (int coo : {11, 12, 13})
            if (!col(coo, "FLAG_ENVIAR").isEmpty())
                r << QString::number(coo);
        return r;
    };
    Fim tela, venda;
    int naFila = 0;
    QStringList ordem;
    // Asked first but expected last: the sale's request passes in front of it in the queue.
    envio->EnviarNFCeAssincrono(21, false, true, [&](const QString& r, const QString&) {
        tela = {true, r, pedidos()};
        ordem << QStringLiteral("21");
    });
    // The last argument is called when the sale has to wait its turn, which it does here once.
    envio->EnviarNFCeVenda(
        20, false,
        [&](const QString& r, const QString&) {
            venda = {true, r, pedidos()};
            ordem << QStringLiteral("20");
        },
        [&] { ++naFila; });
    EXPECT_EQ(naFila, 1);
    EXPECT_EQ(envio->Aguardando(), 2);
    EXPECT_TRUE(col(20, "FLAG_ENVIAR").isEmpty());
    EXPECT_TRUE(col(21, "FLAG_ENVIAR").isEmpty());

    // Waits for the resend as well, so that the check of the five coupons below sees them
    // finished.
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return tela.terminou && !envio->Reenviando(); }));
    EXPECT_EQ(ordem, (QStringList{QStringLiteral("20"), QStringLiteral("21")}));
    EXPECT_EQ(venda.resultado, QString());
    EXPECT_EQ(tela.resultado, QString());
    // Coupons 12 and 11 were not yet asked when either waiting send ended, so both went in between
    // two coupons of the resend.
    EXPECT_EQ(venda.pedidosAntes, QStringList{QStringLiteral("13")});
    EXPECT_EQ(tela.pedidosAntes, QStringList{QStringLiteral("13")});
    for (int coo : {11, 12, 13, 20, 21})
        EXPECT_EQ(col(coo, "FLAG_RETORNO"), QStringLiteral("P")) << coo;
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_P(EnvioNFCeTest, ManagementRequestsAreAnswered)
{
    if (!store)
        return;
    emissor->settings().regras.insert(2, kvsim::RespostaEmissor::Contingencia);
    cupom(1, kSerialA, {{990001, 1, 20.00}});
    cupom(2, kSerialA, {{990002, 1, 10.00}});
    // Never sent by the station: the recovery step below fills it from the key of coupon 2.
    cupom(3, kSerialA, {{990002, 1, 10.00}});
    ASSERT_EQ(enviar(1), QString());
    ASSERT_EQ(enviar(2), QString());
    // With the rule gone, the service can authorise coupon 2 when its status is asked for.
    emissor->settings().regras.remove(2);
    const QString chave1 = col(1, "CHAVENFCE");
    const QString chave2 = col(2, "CHAVENFCE");

    // The steps depend on their order. The recovery needs the key of coupon 2, and the last step
    // takes the protocol off the recovered coupon so that the cancellation finds nothing issued.
    struct Passo {
        const char* nome;
        int coo;
        QString sql; // the request as the management screens write it
        QString flag;
        const char* coluna; // must be filled after the answer
    } passos[] = {
        {"cancel authorised", 1,
         QStringLiteral("update CF_CUPOM set FLAG_ENVIAR = 'S', FLAG_CANCELAR = 'S', FLAG_RETORNO = NULL where COO = 1"),
         QStringLiteral("P"), "XML_CANCELAMENTO"},
        {"status of contingency", 2,
         QStringLiteral("update CF_CUPOM set FLAG_CONSULTA = 'S', FLAG_CANCELAR = NULL, FLAG_RETORNO = NULL where COO = 2"),
         QStringLiteral("P"), "PROTOCOLONFCE"},
        {"recovery by key", 3,
         QStringLiteral("update CF_CUPOM set FLAG_ENVIAR = 'S', FLAG_REC = 'S', CHAVEREC = '%1', NOTAREC = '2', "
                        "FLAG_CANCELAR = NULL, FLAG_RETORNO = NULL where COO = 3").arg(chave2),
         QStringLiteral("P"), "XML_RETORNO"},
        {"cancel never issued", 3,
         QStringLiteral("update CF_CUPOM set FLAG_ENVIAR = 'S', FLAG_CANCELAR = 'S', FLAG_RETORNO = NULL, "
                        "PROTOCOLONFCE = NULL where COO = 3"),
         QStringLiteral("E"), "MSG_RETORNO"},
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.nome);
        // Writing the flags is the whole request; no sender of the station takes part.
        // FLAG_RETORNO is emptied so that the value read afterwards belongs to this step.
        db->execute(p.sql);
        // Half a second is enough for the service to look at the table and answer.
        clock.advance(500);
        EXPECT_EQ(col(p.coo, "FLAG_RETORNO"), p.flag);
        EXPECT_FALSE(col(p.coo, p.coluna).isEmpty());
    }
    EXPECT_TRUE(col(1, "XML_CANCELAMENTO").contains(chave1));
    EXPECT_TRUE(col(2, "XML_RETORNO").contains(QStringLiteral("<nProt>")));
    // The refused cancellation leaves the recovered key on the coupon.
    EXPECT_EQ(col(3, "CHAVENFCE"), chave2);

    db->execute(QStringLiteral("insert into INUTILIZAR_NFCE (ANO, MODELO, SERIE, NUMERO_INICIAL, NUMERO_FINAL, JUSTIFICATIVA, "
                               "flag_enviar, ID_CONTRIBUINTE) values (2026, 65, 1, 10, 12, 'FALHA NO SISTEMA DO PDV', 'S', 1)"));
    clock.advance(500);
    const auto inut = db->rows(QStringLiteral("select * from INUTILIZAR_NFCE"));
    ASSERT_EQ(inut.size(), 1u);
    EXPECT_EQ(inut[0].value(QStringLiteral("FLAG_RETORNO")).toString(), QStringLiteral("P"));
    EXPECT_FALSE(inut[0].value(QStringLiteral("PROTOCOLO")).toString().isEmpty());
    // The last number of the range, 12, must reach the XML; a voiding of the first number alone
    // would not pass.
    EXPECT_TRUE(inut[0].value(QStringLiteral("XML_RETORNO")).toString().contains(QStringLiteral("<nNFFin>12</nNFFin>")));
}

TEST_P(EnvioNFCeTest, VoidingARangeThatHoldsAnAuthorisedNumberIsRefused)
{
    if (!store)
        return;
    cupom(1, kSerialA, {{990001, 1, 20.00}});
    cupom(2, kSerialA, {{990002, 1, 10.00}});
    ASSERT_EQ(enviar(1), QString());
    // Coupon 2 gets a number but no authorisation, so the test has a used number that may still be
    // voided.
    emissor->settings().regras.insert(2, kvsim::RespostaEmissor::Contingencia);
    ASSERT_EQ(enviar(2), QString());
    const int autorizada = col(1, "NUMERONFCE").toInt();
    const int contingencia = col(2, "NUMERONFCE").toInt();
    const int serie = col(1, "SERIENFCE").toInt();
    const int ano = clock.now().date().year();
    // A NULL number would read as 0 and make the ranges below meaningless, so the test stops here.
    ASSERT_GT(autorizada, 0);

    // In a new store the authorised number is 1 and the offline one 2, so the first case covers 1
    // to 6 and the unused range is 12 to 14. The refusal depends on number, series and year
    // together, as the cases with one of them changed are accepted.
    struct Caso {
        const char* nome;
        int ano, serie, ini, fim;
        const char* flag;
    } casos[] = {
        {"the authorised number inside the range", ano, serie, autorizada - 1 > 0 ? autorizada - 1 : 1, autorizada + 5,
         "E"},
        {"the authorised number alone", ano, serie, autorizada, autorizada, "E"},
        {"numbers never used", ano, serie, contingencia + 10, contingencia + 12, "P"},
        {"the same numbers in another series", ano, serie + 1, autorizada, autorizada, "P"},
        {"the same numbers of another year", ano - 1, serie, autorizada, autorizada, "P"},
        {"a number issued offline, not yet authorised", ano, serie, contingencia, contingencia, "P"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // The same four values write the request and find it again. No two cases share all four,
        // so each lookup brings one row.
        const kv::db::Params chave{{QStringLiteral("a"), k.ano},
                                   {QStringLiteral("s"), k.serie},
                                   {QStringLiteral("i"), k.ini},
                                   {QStringLiteral("f"), k.fim}};
        db->execute(QStringLiteral("insert into INUTILIZAR_NFCE (ANO, MODELO, SERIE, NUMERO_INICIAL, NUMERO_FINAL, "
                                   "JUSTIFICATIVA, flag_enviar, ID_CONTRIBUINTE) values (:a, 65, :s, :i, :f, "
                                   "'FALHA NO SISTEMA DO PDV', 'S', 1)"),
                    chave);
        clock.advance(500);
        const auto r = db->rows(QStringLiteral("select * from INUTILIZAR_NFCE where ANO = :a and SERIE = :s and "
                                               "NUMERO_INICIAL = :i and NUMERO_FINAL = :f"),
                                chave);
        ASSERT_EQ(r.size(), 1u);
        const auto v = [&r](const char* c) { return r[0].value(QString::fromLatin1(c)).toString(); };
        EXPECT_EQ(v("FLAG_RETORNO"), QString::fromLatin1(k.flag)) << v("MSG_RETORNO").toStdString();
        if (QLatin1String(k.flag) == QLatin1String("E")) {
            // Refused with the reason the service lists under 241, and without a protocol or a
            // document on the row.
            EXPECT_EQ(v("MSG_RETORNO"), kvsim::motivoRejeicao(241));
            EXPECT_TRUE(v("PROTOCOLO").isEmpty());
            EXPECT_TRUE(v("XML_RETORNO").isEmpty());
        } else {
            EXPECT_FALSE(v("PROTOCOLO").isEmpty());
        }
    }
}

TEST_P(EnvioNFCeTest, TwoStationsClosingAtOnceEachGetTheirOwnAnswer)
{
    if (!store)
        return;
    // A connection of its own, as a second station would have; the two share nothing but the store
    // and the fixture's printer and parameters.
    auto dbB = store->connect();
    auto b = novoEnvio(*dbB, kSerialB);
    // Both stations close their coupon 1 at the same time: B's request goes
    // out while A is still waiting.
    cupom(1, kSerialA, {{990001, 2, 20.00}});
    cupom(1, kSerialB, {{990002, 1, 10.00}});
    // The answers take 1.5 seconds and station B is started after 600 ms, so its request goes out
    // while A's is still open.
    emissor->settings().atrasoMs = 1500;
    emissor->settings().padrao = kvsim::RespostaEmissor::Atrasar;
    QString respostaB = QStringLiteral("-");
    kv::Timer disparo;
    disparo.setSingleShot(true);
    QObject::connect(&disparo, &kv::Timer::timeout, [&] {
        b->EnviarNFCeAssincrono(1, false, false, [&](const QString& r, const QString&) { respostaB = r; });
    });
    disparo.start(600);
    // This call moves the clock until A has its answer, and B's timer fires on the way.
    EXPECT_EQ(enviar(1), QString());
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return respostaB != QStringLiteral("-"); }));
    EXPECT_EQ(respostaB, QString());

    const QString xmlA = col(1, "XML_RETORNO", kSerialA);
    const QString xmlB = col(1, "XML_RETORNO", kSerialB);
    // The serial is part of the item description, so an answer written to the other station's row
    // would be seen here.
    EXPECT_TRUE(xmlA.contains(QStringLiteral("ITEM 1 DE PDV-A")));
    EXPECT_TRUE(xmlB.contains(QStringLiteral("ITEM 1 DE PDV-B")));
    EXPECT_EQ(tag(xmlA, QStringLiteral("vNF")), QStringLiteral("40.00"));
    EXPECT_EQ(tag(xmlB, QStringLiteral("vNF")), QStringLiteral("10.00"));
    const int nA = col(1, "NUMERONFCE", kSerialA).toInt();
    const int nB = col(1, "NUMERONFCE", kSerialB).toInt();
    EXPECT_NE(nA, nB);
    // Both stations draw from one numbering, so the two numbers differ and the lower is the first
    // of the series.
    EXPECT_EQ(std::min(nA, nB), 1);
    EXPECT_NE(col(1, "CHAVENFCE", kSerialA), col(1, "CHAVENFCE", kSerialB));
    EXPECT_NE(col(1, "PROTOCOLONFCE", kSerialA), col(1, "PROTOCOLONFCE", kSerialB));
    // The note left in each sender for printing must be its own as well, not the last one the
    // service answered.
    EXPECT_EQ(envio->KvNFe1.NotasFiscais()[0].NFe().Ide.nNF, nA);
    EXPECT_EQ(b->KvNFe1.NotasFiscais()[0].NFe().Ide.nNF, nB);
}

TEST_P(EnvioNFCeTest, DanfeCopiesArePrintedOnTheTimersAndTheSendEndsAfterTheLast)
{
    if (!store)
        return;
    // par is read while sending, so setting it after the sender was created still takes effect.
    par.ViasCupom = 3;
    par.IntVias = 1000;
    cupom(1, kSerialA, {{990001, 1, 20.00}});
    cupom(2, kSerialA, {{990001, 1, 20.00}});
    bool fim = false;
    QString resultado = QStringLiteral("-");
    // Started without waiting, because the test has to look at the state between one copy and the
    // next.
    envio->EnviarNFCeAssincrono(1, true, false, [&](const QString& r, const QString&) {
        fim = true;
        resultado = r;
    });
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !impresso().isEmpty(); }));
    const qint64 primeira = clock.elapsedMs();
    ASSERT_EQ(op.messages.size(), 1u);
    // The number of copies is confirmed once, before the first, and not again for each.
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Imprimir 3 Vias da NFC-e?"));
    const QByteArray chave = kv::FormatarChaveAcesso(col(1, "CHAVENFCE")).toLatin1();
    EXPECT_TRUE(impresso().contains(chave));

    // Between copies the send still holds: another one waits for the last copy.
    clock.advance(700);
    EXPECT_FALSE(fim);
    EXPECT_TRUE(envio->Enviando());
    QString outro = QStringLiteral("-");
    envio->EnviarNFCeAssincrono(2, false, false, [&](const QString& r, const QString&) { outro = r; });
    EXPECT_EQ(outro, QStringLiteral("-"));
    EXPECT_TRUE(col(2, "FLAG_ENVIAR").isEmpty());
    EXPECT_EQ(envio->Aguardando(), 1);

    // Each copy comes after the pause of the one before (the printer's own time on top).
    qint64 antes = primeira;
    for (int via = 2; via <= 3; ++via) {
        // The paper is cleared first, so finding the key again means that another copy was
        // printed.
        limparImpresso();
        ASSERT_TRUE(kvtest::avancarAte(
            clock, [&] { return impresso().contains(chave); }, 10000))
            << via;
        // The pause of 1000 ms is followed by the sender's own interval kIntervaloMs, so a gap
        // shorter than the two together means that a pause was left out.
        EXPECT_GE(clock.elapsedMs() - antes, 1000 + TEnvioNFCe::kIntervaloMs) << via;
        EXPECT_FALSE(fim) << via;
        antes = clock.elapsedMs();
    }
    limparImpresso();
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return fim; }));
    // Cleared after the third copy, so anything found here was printed later.
    EXPECT_TRUE(impresso().isEmpty()) << "a fourth copy";
    EXPECT_EQ(resultado, QString());
    // The last copy's pause too comes before the end.
    EXPECT_GE(clock.elapsedMs() - antes, 1000 + TEnvioNFCe::kIntervaloMs);
    EXPECT_EQ(envio->KvNFe1.DANFE(), static_cast<kv::TKvDFeDANFeReportBase*>(&imp->KvECF1));
    // The one that waited went out then.
    EXPECT_FALSE(col(2, "FLAG_ENVIAR").isEmpty());
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return outro != QStringLiteral("-"); }));
    EXPECT_EQ(outro, QString());
    EXPECT_FALSE(envio->Enviando());
    // Still the one question about the copies: coupon 2 was sent without printing.
    EXPECT_EQ(op.messages.size(), 1u);
}

// Supplies the database engines to the cases above; without it GoogleTest has no parameter to run
// them with.
KV_INSTANTIATE_STORE_TEST(EnvioNFCeTest);

// ---- the answer without a rate table or with a bad XML ------------------------

TEST(RetornoNFCe, ErrorsReachTheCallerWithAClearMessage)
{
    kv::TKvNFe nfe;
    // Left closed with only its error text set, as after a failed load of the rate file.
    TTabelaIBPTVenda fechada;
    fechada.Erro = QStringLiteral("Arquivo informado \"x.csv\" não encontrando!");
    const QString xml = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">"
                                       "<ide><nNF>1</nNF></ide></infNFe></NFe>");
    // Caught by hand because the text matters: it has to name the missing table and pass on the
    // reason kept in Erro, with the file name.
    try {
        CarregarRetornoNFCe(nfe, xml, QStringLiteral("1"), fechada);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Tabela IBPT não carregada")));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("x.csv")));
    }
    TTabelaIBPTVenda aberta;
    // Open but without rates, so the calls below get past the check of the table and can only fail
    // on the XML.
    aberta.Abrir();
    EXPECT_THROW(CarregarRetornoNFCe(nfe, QStringLiteral("<resposta>sem documento</resposta>"), {}, aberta),
                 std::runtime_error);
    // Two notes in one answer are refused, as it would not be clear which belongs to the coupon.
    EXPECT_THROW(CarregarRetornoNFCe(nfe, xml + xml, {}, aberta), std::runtime_error);
    // Without any match every amount is zero.
    const TTributosAproximados t = CarregarRetornoNFCe(nfe, xml, {}, aberta);
    EXPECT_TRUE(t.Texto.startsWith(QStringLiteral("Trib aprox R$ 0,00 Federal, R$ 0,00 Estadual e R$ 0,00 Municipal")));
    // Checked in two places because the load sets the emission type on the note and also in the
    // component's configuration.
    EXPECT_EQ(nfe.NotasFiscais()[0].NFe().Ide.tpEmis, kv::TdfTipoEmissao::teOffLine);
    EXPECT_EQ(nfe.Configuracoes().Geral().FormaEmissao(), kv::TdfTipoEmissao::teOffLine);
}

// ---- through the sale form ----------------------------------------------------

class FormVendaNFCeTest : public LojaVendaFixture {};

TEST_F(FormVendaNFCeTest, TheFormsHooksSendThroughTheServiceAndTheRobotShowsItsResult)
{
    // Declared before the form, so the form's timers start on this clock and are destroyed before
    // it.
    kvtest::FakeClock clock;
    exec(QStringLiteral("update CONTRIBUINTE set UF = 'SP', CNPJ = :cnpj, RAZAOSOCIAL = 'LOJA DE TESTE LTDA', "
                        "IE = '110220330404', CODMUN = 3550308, CIDADE = 'SAO PAULO', ENDERECO = 'RUA A', NUMERO = '1', "
                        "BAIRRO = 'CENTRO', SERIE_NFCE = 1 where ID = 1"),
         {{QStringLiteral("cnpj"), kv::storedb::completeCnpj(QStringLiteral("457812300001"))}});
    // Opened again after the update, so that the form reads the new company data instead of rows
    // loaded earlier.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, NCM, UNIDADE, VALOR_VENDA) "
                        "values (990001, 'CAMISETA TESTE', '61091000', 'UN', 20)"));
    st.write(QStringLiteral("IBPT/TabelaIBPTaxSP.csv"),
             "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
             "vigenciafim;chave;versao;fonte\r\n"
             "61091000;;0;CAMISETAS;10,00;15,45;18,00;0,00;01/01/2026;31/12/2026;TESTE1;1.0.0;IBPT/teste\r\n");
    st.write(QStringLiteral("ConfigGeral.ini"), "[PDV]\nTIPOIMP=2\nIMPMODELO=0\n");
    exec(QStringLiteral("insert into CHAVES (SERIAL) values ('PDV-F')"));

    auto f = std::make_unique<TFormVenda>(d->Pecas());
    // The login is queued before show(), which is expected to ask for it.
    op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
    f->show();
    ASSERT_TRUE(f->EnviarNFCE);
    ASSERT_NE(f->EnvioNFCe(), nullptr);
    kvsim::EmissorSettings s;
    // The service works on the same store as the form, which is the only way the two reach each
    // other.
    s.store = d->Conexoes().Conexao.settings();
    s.intervaloMs = 200;
    s.nfce.csc = kCSC;
    s.regras.insert(2, kvsim::RespostaEmissor::Rejeitar);
    kvsim::Emissor emissor(s);
    emissor.start();

    const QString serial = d->Valores().FSerie;
    // Fatal because the coupons are written under this serial, and the form's sender only finds
    // those of its own station.
    ASSERT_EQ(serial, QStringLiteral("PDV-F"));
    inserirCupom(d->Conexoes().Conexao, 1, serial, {{990001, 1, 20.00}}, clock.now());
    inserirCupom(d->Conexoes().Conexao, 2, serial, {{990001, 2, 20.00}}, clock.now());
    op.messages.clear();
    // Sends through the form's hook rather than through the sender, and moves the clock until the
    // callback was called.
    const auto pelaTela = [&](int coo) {
        return kvtest::esperarEnvio(
            clock, [&](TEnvioNFCe::FimEnvio fim) { f->EnviarNFCE(coo, false, false, std::move(fim)); });
    };
    const kvtest::FimEnvioNFCe primeiro = pelaTela(1);
    ASSERT_TRUE(primeiro.terminou);
    EXPECT_EQ(primeiro.resultado, QString());
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_FALSE(d->Conexoes()
                     .Conexao.scalar(QStringLiteral("select PROTOCOLONFCE from CF_CUPOM where COO = 1"))
                     .toString()
                     .isEmpty());
    // One item of 20,00 at 10% federal and 18% state gives 2,00 and 3,60, so the form did load the
    // rate table.
    EXPECT_TRUE(f->EnvioNFCe()->KvNFe1.NotasFiscais()[0].NFe().InfAdic.infCpl.contains(
        QStringLiteral("Trib aprox R$ 2,00 Federal, R$ 3,60 Estadual")));

    // Rejected, shown, kept; the robot sends it again once the station is idle.
    const kvtest::FimEnvioNFCe segundo = pelaTela(2);
    ASSERT_TRUE(segundo.terminou);
    EXPECT_FALSE(segundo.resultado.isEmpty());
    ASSERT_EQ(op.messages.size(), 1u);
    // Without rules the service goes back to its normal answer, so the robot's new try can be
    // authorised.
    emissor.settings().regras.clear();
    // More than the minute without input that the robot asks for.
    clock.advance(61000);
    f->TimerRoboTimer();
    for (int i = 0; i < 1000 && f->EnvioNFCe()->Enviando(); ++i)
        clock.advance(250);
    EXPECT_EQ(f->LabelRobo->text(), QStringLiteral("STATUS ROBÔ "));
    EXPECT_TRUE(f->LabelRoboCont->text().endsWith(QStringLiteral(" seg")));
    // The label starts with the idle seconds followed by a space, so the first word alone is the
    // number, at least the 61 just passed.
    EXPECT_GE(f->LabelRoboCont->text().section(u' ', 0, 0).toInt(), 61);
    EXPECT_FALSE(d->Conexoes()
                     .Conexao.scalar(QStringLiteral("select PROTOCOLONFCE from CF_CUPOM where COO = 2"))
                     .toString()
                     .isEmpty());
    f->FimPrograma = true;
    // Destroyed here, while the service and the clock still exist; at the end of the scope the
    // service would go first.
    f.reset();
}
