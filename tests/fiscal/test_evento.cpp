// Stored NF-e events read back for printing.
#include "fiscal/KvNFe.h"

#include "support/TestStation.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The string literals join at compile time into one path under the test data directory. A file
// that fails to open records a failure with its name but does not stop the helper, so the caller
// goes on with an empty text.
QString fixture(const char* nome)
{
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(EventoNFe, StoredCancellationEvent)
{
    kvtest::TestStation station;
    TKvNFe nfe;
    const QString xml = fixture("procEventoNFe-cancelamento.xml");
    TEventoNFe& ev = nfe.EventoNFe();
    // Fatal assertions guard the first item, because GetItem(0) below throws when the list is
    // empty.
    ASSERT_TRUE(ev.LerXMLFromString(xml));
    ASSERT_EQ(ev.Evento.Count(), 1);
    const TInfEventoCollectionItem& item = ev.Evento.GetItem(0);
    const TInfEvento& e = item.InfEvento;
    // The item keeps the text exactly as it was handed in, wrapper included, not just the part
    // that was parsed.
    EXPECT_EQ(item.XML, xml);
    // The id is built from other fields: "ID", event type 110111, the 44-digit chNFe checked
    // below, then the sequence number as two digits, 01.
    EXPECT_EQ(e.id, "ID1101113526121234567800019565001000000123112345678301");
    EXPECT_EQ(e.tpEvento, TdfTpEvento::teCancelamento);
    EXPECT_EQ(e.TipoEvento(), "110111");
    EXPECT_EQ(e.DescEvento(), "Cancelamento");
    // Two descriptions exist: DescEvento() gives "Cancelamento" here, while the static lookup by
    // type has its own upper-case wording.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(e.tpEvento), "CANCELAMENTO DE NF-e");
    EXPECT_EQ(e.tpAmb, TdfTipoAmbiente::taHomologacao);
    EXPECT_EQ(e.cOrgao(), 35);
    EXPECT_EQ(e.CNPJ, "12345678000195");
    EXPECT_EQ(e.chNFe, "35261212345678000195650010000001231123456783");
    EXPECT_EQ(e.nSeqEvento, 1);
    EXPECT_EQ(e.versaoEvento, "1");  // the plain text of the number, as printed
    EXPECT_EQ(e.dhEvento.date(), QDate(2026, 12, 16));
    EXPECT_EQ(e.detEvento.nProt, "135260000012345");
    // Well-formed XML cannot hold a bare ampersand in plain text, so the value checked here is the
    // decoded one.
    EXPECT_EQ(e.detEvento.xJust, "Cliente desistiu da compra & pediu estorno");
    EXPECT_EQ(item.signature.DigestValue, "ZGlnZXN0ZXZlbnRv");
    // The signature points at the signed element by "#" plus the id, so this must match e.id.
    EXPECT_EQ(item.signature.URI, "#ID1101113526121234567800019565001000000123112345678301");

    // The answer is stored in the same item as the event it belongs to, with its own protocol
    // number and type.
    const TRetInfEvento& r = item.RetInfEvento;
    EXPECT_EQ(r.cStat, 135);
    EXPECT_EQ(r.nProt, "135260000054321");
    EXPECT_EQ(r.xEvento, "Cancelamento registrado");
    EXPECT_EQ(r.tpEvento, TdfTpEvento::teCancelamento);
    EXPECT_EQ(r.dhRegEvento.date(), QDate(2026, 12, 16));
    // Date and time are compared apart, so the time zone attached to the value plays no part in
    // the check.
    EXPECT_EQ(r.dhRegEvento.time(), QTime(11, 5, 7));
    EXPECT_TRUE(r.XML.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><infEvento"));

    // Reading again without clearing appends a second item.
    EXPECT_TRUE(ev.LerXMLFromString(xml));
    EXPECT_EQ(ev.Evento.Count(), 2);
    // Indexes start at zero, so with two items index 2 is the first one out of range.
    EXPECT_THROW(ev.Evento.GetItem(2), std::out_of_range);
}

// The event here stands alone, with no answer around it, and identifies its author by CPF instead
// of CNPJ.
TEST(EventoNFe, MissingOrganAndConditionOfUse)
{
    TEventoNFe ev;
    const QString cce = QStringLiteral(
        "<evento versao=\"1.00\"><infEvento Id=\"ID1101104126121234567800019565001000000123112345678101\">"
        "<tpAmb>1</tpAmb><CPF>12345678909</CPF><chNFe>41261212345678000195650010000001231123456781</chNFe>"
        "<dhEvento>2026-12-16T11:05:00-03:00</dhEvento><tpEvento>110110</tpEvento><nSeqEvento>2</nSeqEvento>"
        "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Carta de Correcao</descEvento>"
        "<xCorrecao>Endereco do destinatario</xCorrecao><xCondUso></xCondUso></detEvento></infEvento></evento>");
    EXPECT_TRUE(ev.LerXMLFromString(cce));
    const TInfEvento& e = ev.Evento.GetItem(0).InfEvento;
    EXPECT_EQ(e.tpEvento, TdfTpEvento::teCCe);
    // The text has no organ element; the expected 41 equals the first two digits of chNFe, 4126...
    EXPECT_EQ(e.cOrgao(), 41);
    // One field serves both documents: the CPF ends up in CNPJ.
    EXPECT_EQ(e.CNPJ, "12345678909");
    EXPECT_EQ(e.detEvento.xCorrecao, "Endereco do destinatario");
    // The element is present but empty, yet the getter returns the full legal wording. Only its
    // two ends are compared.
    EXPECT_TRUE(e.detEvento.xCondUso().startsWith("A Carta de Correcao e disciplinada"));
    EXPECT_TRUE(e.detEvento.xCondUso().endsWith("III - a data de emissao ou de saida."));
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(TdfTpEvento::teCCe), "CARTA DE CORREÇÃO ELETRÔNICA");
    // A type without a description of its own yields this fallback, not an empty text.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(TdfTpEvento::teGTV), "Não Definido");
    // With no answer in the text, the status stays at its zero default.
    EXPECT_EQ(ev.Evento.GetItem(0).RetInfEvento.cStat, 0);
}

TEST(EventoNFe, AnswerAloneAndTextThatIsNoEvent)
{
    TEventoNFe ev;
    const QString resposta = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><retEnvEvento versao=\"1.00\"><idLote>42</idLote>"
        "<tpAmb>2</tpAmb><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>"
        "<retEvento><infEvento><cStat>135</cStat><nProt>135260000000009</nProt>"
        "<chNFePend>35261212345678000195650010000001231123456784</chNFePend></infEvento></retEvento>"
        "</retEnvEvento>");
    // The same answer is read in two ways: first by the answer reader itself, whose text must be
    // set before LerXml, then through the event list.
    TRetEventoNFe leitor;
    leitor.Leitor.setArquivo(resposta);
    ASSERT_TRUE(leitor.LerXml());
    EXPECT_EQ(leitor.idLote, 42);
    // The batch has status 128 of its own, apart from the 135 of the event inside it.
    EXPECT_EQ(leitor.cStat, 128);
    ASSERT_EQ(leitor.retEvento.Count(), 1);
    const TRetInfEvento& r = leitor.retEvento.GetItem(0).RetInfEvento;
    EXPECT_EQ(r.nProt, "135260000000009");
    ASSERT_EQ(r.chNFePend.Count(), 1);
    EXPECT_EQ(r.chNFePend.GetItem(0).ChavePend, "35261212345678000195650010000001231123456784");

    EXPECT_TRUE(ev.LerXMLFromString(resposta));
    EXPECT_EQ(ev.Evento.GetItem(0).RetInfEvento.cStat, 135);

    // A false result still adds an item: it holds the raw text with empty event fields, so Count
    // grows from 1 to 2.
    EXPECT_FALSE(ev.LerXMLFromString("<html>nada</html>"));
    ASSERT_EQ(ev.Evento.Count(), 2);
    EXPECT_EQ(ev.Evento.GetItem(1).XML, "<html>nada</html>");
    EXPECT_TRUE(ev.Evento.GetItem(1).InfEvento.chNFe.isEmpty());
}
