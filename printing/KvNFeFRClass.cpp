/*
 * Fills a fixed set of in-memory tables from a fiscal note, its events or a number voiding answer,
 * then merges them with a report template into a prepared report. The three Prepare methods follow
 * one path: read the template, load the tables, gather them with images and flags in fonte(), add
 * the result and apply the margins. The loaders read the current document through the NFe, Evento
 * and Inutilizacao pointers, so these must be set, or cleared, before a loader runs. The tables
 * are shared and refilled for each document, so one document has to be added to the report before
 * the next is loaded. FRelatorio receives a report only when the whole preparation has succeeded.
 */
#include "printing/KvNFeFRClass.h"

#include "printing/KvImage.h"
#include "printing/KvNFeDANFCEClass.h"
#include "printing/KvRelatorioModelo.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfConversaoNFe.h"
#include "fiscal/dfEventoNFe.h"
#include "fiscal/dfInutNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"
#include "platform/DataSet.h"
#include "services/KvValidador.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using kv::DataSet;
using kv::FieldDef;
using kv::FieldType;

namespace {

// A bare carriage return separates lines inside most of the composed fields. The fiscal message,
// the notices and the additional information use CRLF instead, so the two are not interchangeable
// here.
const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");

// One-letter makers for field definitions, kept short because criarConjuntos uses them by the
// hundred. The size of a string field matters: a longer value is cut to it when stored.
FieldDef T(const char* nome, int tamanho) { return FieldDef(nome, FieldType::String, tamanho); }
FieldDef F(const char* nome) { return FieldDef(nome, FieldType::Float); }
FieldDef I(const char* nome) { return FieldDef(nome, FieldType::Integer); }
FieldDef DT(const char* nome) { return FieldDef(nome, FieldType::DateTime); }
FieldDef B(const char* nome) { return FieldDef(nome, FieldType::Blob); }

// The comma in the mask asks for thousands grouping and the zeros for two fixed decimals. The
// result is text, so fields filled through it are declared as strings and can't be summed as
// numbers.
QString dinheiro(double v) { return FormatarValorBr(QStringLiteral(",0.00"), v); }

// An invalid date gives an empty string, so a receipt time that was never filled in prints as
// nothing. Without an AM/PM marker in the format, Qt writes the hour as 00 to 23.
QString dataHora(const QDateTime& dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

// Appends one row: values by field name.
void linha(DataSet& ds, const QList<std::pair<const char*, QVariant>>& valores)
{
    // Values are set in list order, so when a name occurs twice the later one wins.
    // CarregarParametros depends on this to replace defaults. Fields left out of the list are not
    // touched, and the names must match those declared in criarConjuntos.
    ds.append();
    for (const auto& [nome, valor] : valores)
        ds.setValue(QString::fromLatin1(nome), valor);
    ds.post();
}

// Status codes taken as a cancelled note. CarregarParametros also accepts the owner's own
// Cancelada() flag, since a note can be marked as cancelled there without one of these codes.
bool cstatCancelado(int c) { return c == 101 || c == 135 || c == 151 || c == 155; }
// Status codes taken as a denied note. They choose both the notice in Mensagem0 and the caption of
// the protocol, so a code added here changes both.
bool cstatDenegado(int c) { return c == 110 || c == 301 || c == 302 || c == 303; }

QString ambiente(kv::TdfTipoAmbiente a)
{
    return a == kv::TdfTipoAmbiente::taProducao ? QStringLiteral("PRODUÇÃO")
                                                : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL");
}

// Called for each payment, whether by card or not. A value with no description raises an
// exception, which is turned into an empty text so that one odd payment doesn't stop the whole
// report.
QString bandeira(kv::TdfBandeiraCartao b)
{
    try {
        return kv::BandeiraCartaoToDescricao(b);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// Reduces text to unaccented capitals, digits, space, apostrophe and hyphen, working on the
// Latin-1 accented ranges by code. "São João d'Oeste" becomes "SAO JOAO D'OESTE". The loaders use
// it for city names only.
QString NormalizarTexto(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    // Each UTF-16 unit gives exactly one output character, so the length never changes. A symbol
    // outside the tables becomes a space, one stored as a surrogate pair becomes two, and a letter
    // followed by a separate combining accent becomes the letter plus a space.
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' || u == '\'' ||
            u == '-')
            r += c.toUpper();
        else if ((u >= 0xC0 && u <= 0xC5) || (u >= 0xE0 && u <= 0xE5))
            r += u'A';
        else if (u == 0xC7 || u == 0xE7)
            r += u'C';
        else if ((u >= 0xC8 && u <= 0xCB) || (u >= 0xE8 && u <= 0xEB))
            r += u'E';
        else if ((u >= 0xCC && u <= 0xCF) || (u >= 0xEC && u <= 0xEF))
            r += u'I';
        else if (u == 0xD1 || u == 0xF1)
            r += u'N';
        else if ((u >= 0xD2 && u <= 0xD6) || (u >= 0xF2 && u <= 0xF6))
            r += u'O';
        else if ((u >= 0xD9 && u <= 0xDC) || (u >= 0xF9 && u <= 0xFC))
            r += u'U';
        else if (u == 0xDD || u == 0xFD || u == 0xFF)
            r += u'Y';
        else
            r += u' ';
    }
    return r;
}

// The owner supplies the settings, the formatting helpers and the link to the component, and is
// used without further null tests afterwards, so a null one is refused here. The tables are built
// once and live as long as this object; later loads only empty and refill them.
TKvNFeFRClass::TKvNFeFRClass(TKvDFeDANFeReport* AOwner) : FOwner(AOwner)
{
    if (!AOwner)
        throw kv::EKvNFeException(QStringLiteral("AOwner deve ser do tipo TKvDFeDANFeReport"));
    criarConjuntos();
}

TKvNFeFRClass::~TKvNFeFRClass() = default;

// Null when the owner is not the NFC-e kind of report. The loaders use that as the test for NFC-e
// settings, so each use must check the pointer and have a fallback, such as "N" or a change of
// zero.
TKvNFeDANFCEClass* TKvNFeFRClass::nfce() const { return dynamic_cast<TKvNFeDANFCEClass*>(FOwner); }

// Creates the tables by name first and gives them their fields afterwards, because Conjunto()
// throws for a name that is not in the list. A new table therefore needs an entry in both places.
// Templates refer to these table and field names, so renaming one breaks the templates that use
// it.
void TKvNFeFRClass::criarConjuntos()
{
    const char* nomes[] = {"Identificacao", "Emitente",      "Destinatario", "DadosProdutos", "CalculoImposto",
                           "Transportador", "Veiculo",       "Volumes",      "Eventos",       "ISSQN",
                           "Fatura",        "LocalRetirada", "LocalEntrega", "InformacoesAdicionais",
                           "Pagamento",     "Parametros",    "Duplicatas",   "Inutilizacao"};
    for (const char* n : nomes)
        FConjuntos.push_back(std::make_unique<DataSet>(QString::fromLatin1(n)));

    Conjunto(QStringLiteral("Identificacao"))
        .createDataSet({T("Id", 44), F("Versao"), T("Chave", 60), T("cUF", 2), T("cNF", 9), T("NatOp", 60),
                        T("IndPag", 1), T("Mod_", 2), T("Serie", 3), T("NNF", 11), T("DEmi", 19), T("DSaiEnt", 10),
                        T("TpNF", 1), T("CMunFG", 7), T("TpImp", 1), T("TpEmis", 1), T("CDV", 1), T("TpAmb", 1),
                        T("FinNFe", 1), T("ProcEmi", 1), T("VerProc", 6), T("HoraSaida", 10),
                        T("MensagemFiscal", 200), T("URL", 1000), T("xPed", 20)});
    Conjunto(QStringLiteral("Emitente"))
        .createDataSet({T("CNPJ", 18), T("XNome", 60), T("XFant", 60), T("XLgr", 60), T("Nro", 60), T("XCpl", 60),
                        T("XBairro", 60), T("CMun", 7), T("XMun", 60), T("UF", 2), T("CEP", 9), T("CPais", 4),
                        T("XPais", 60), T("Fone", 17), T("IE", 15), T("IM", 15), T("IEST", 15), T("CRT", 1),
                        T("DESCR_CST", 30), T("DADOS_ENDERECO", 1000)});
    Conjunto(QStringLiteral("Destinatario"))
        .createDataSet({T("CNPJCPF", 20), T("XNome", 60), T("XLgr", 60), T("Nro", 60), T("XCpl", 60),
                        T("XBairro", 60), T("CMun", 7), T("XMun", 60), T("UF", 2), T("CEP", 9), T("CPais", 4),
                        T("XPais", 60), T("Fone", 17), T("IE", 18), T("Consumidor", 400)});
    // Many amounts here are strings because they arrive already formatted. Quantities and unit
    // prices exist twice: as numbers in QCom and VUnCom, and as finished text in Quantidade and
    // ValorUnitario.
    Conjunto(QStringLiteral("DadosProdutos"))
        .createDataSet({T("CProd", 60),        T("cEAN", 60),         T("XProd", 120),     T("infAdProd", 1000),
                        T("NCM", 9),           T("EXTIPI", 8),        T("genero", 8),      T("CFOP", 4),
                        T("UCom", 6),          F("QCom"),             F("VUnCom"),         T("VProd", 18),
                        T("cEANTrib", 60),     T("UTrib", 6),         F("QTrib"),          F("vUnTrib"),
                        T("vFrete", 18),       T("vOutro", 18),       T("vSeg", 18),       T("vDesc", 18),
                        T("ORIGEM", 1),        T("CST", 3),           T("vBC", 18),        T("pICMS", 18),
                        T("vICMS", 18),        T("vIPI", 18),         T("vIPIDevol", 18),  T("pIPI", 18),
                        T("VTotTrib", 18),     T("ChaveNFe", 50),     T("vISSQN", 18),     T("vBcISSQN", 18),
                        T("vBcST", 18),        T("pMVAST", 18),       T("pICMSST", 18),    T("vICMSST", 18),
                        T("DescricaoProduto", 10000), T("Unidade", 14), T("Quantidade", 50), T("ValorUnitario", 50),
                        T("ValorLiquido", 18), T("ValorAcrescimos", 18), T("ValorDescontos", 18), T("xPed", 15),
                        I("nItemPed")});
    Conjunto(QStringLiteral("CalculoImposto"))
        .createDataSet({F("VBC"),      F("VICMS"),  F("VBCST"),     F("VST"),       F("VProd"),    F("VFrete"),
                        F("VSeg"),     F("VDesc"),  F("vICMSDeson"), F("VII"),      F("VIPI"),     F("VPIS"),
                        F("VCOFINS"),  F("VOutro"), F("VNF"),       F("VTotTrib"),  F("VTribPerc"), T("VTribFonte", 100),
                        F("vTroco"),   F("vTotPago"), F("ValorApagar"), F("VFCP"), F("VFCPST"),  F("VFCPSTRet"),
                        F("VIPIDevol")});
    Conjunto(QStringLiteral("Transportador"))
        .createDataSet({T("ModFrete", 20), T("CNPJCPF", 18), T("XNome", 60), T("IE", 15), T("XEnder", 60),
                        T("XMun", 60), T("UF", 2)});
    Conjunto(QStringLiteral("Veiculo")).createDataSet({T("PLACA", 8), T("UF", 2), T("RNTC", 20)});
    Conjunto(QStringLiteral("Volumes"))
        .createDataSet({F("QVol"), T("Esp", 60), T("Marca", 60), T("NVol", 60), F("PesoL"), F("PesoB")});
    // The three text fields at the end are blobs because their length has no useful limit, unlike
    // the sized strings before them. CarregarEventos stores them as UTF-8 bytes.
    Conjunto(QStringLiteral("Eventos"))
        .createDataSet({T("DescricaoTipoEvento", 150), T("Modelo", 2), T("Serie", 3), T("Numero", 9),
                        T("MesAno", 5), T("Barras", 44), T("ChaveAcesso", 60), I("cOrgao"), T("tpAmb", 100),
                        DT("dhEvento"), T("TipoEvento", 6), T("DescEvento", 100), I("nSeqEvento"),
                        T("versaoEvento", 10), I("cStat"), T("xMotivo", 100), T("nProt", 20), DT("dhRegEvento"),
                        B("xJust"), B("xCondUso"), B("xCorrecao")});
    Conjunto(QStringLiteral("ISSQN"))
        .createDataSet({F("vSERV"), F("vBC"), F("vISS"), F("vDescIncond"), F("vISSRet")});
    Conjunto(QStringLiteral("Fatura"))
        .createDataSet({I("iForma"), T("Pagamento", 20), T("nFat", 60), F("vOrig"), F("vDesc"), F("vLiq")});
    for (const char* n : {"LocalRetirada", "LocalEntrega"})
        Conjunto(QString::fromLatin1(n))
            .createDataSet({T("CNPJ", 18), T("XLgr", 60), T("Nro", 60), T("XCpl", 60), T("XBairro", 60),
                            T("CMun", 7), T("XMun", 60), T("UF", 2), T("XNome", 60), T("CEP", 9), T("CPais", 4),
                            T("XPais", 60), T("Fone", 17), T("IE", 15)});
    Conjunto(QStringLiteral("InformacoesAdicionais"))
        .createDataSet({T("OBS", 6900), I("LinhasOBS"), T("MensagemSEFAZ", 200)});
    Conjunto(QStringLiteral("Pagamento"))
        .createDataSet({T("tPag", 50), F("vPag"), F("vTroco"), T("CNPJ", 50), T("tBand", 50), T("cAut", 20)});
    Conjunto(QStringLiteral("Parametros"))
        .createDataSet({T("poscanhoto", 1), T("ResumoCanhoto", 200), T("Mensagem0", 60), T("Imagem", 256),
                        T("Sistema", 300), T("Usuario", 60), T("Site", 60), T("Email", 60), T("Desconto", 60),
                        T("TotalLiquido", 60), T("ChaveAcesso_Descricao", 90), T("Contingencia_ID", 36),
                        T("Contingencia_Descricao", 60), T("Contingencia_Valor", 60), I("LinhasPorPagina"),
                        T("LogoExpandido", 1), T("DESCR_CST", 30), T("ConsultaAutenticidade", 300),
                        T("sDisplayFormat", 25), I("iFormato"), I("Casas_qCom"), I("Casas_vUnCom"),
                        T("Mask_qCom", 30), T("Mask_vUnCom", 30), B("LogoCarregado"), B("QrCodeCarregado"),
                        T("QrCodeLateral", 1), T("ImprimeEm1Linha", 1), T("ImprimeEmDuasLinhas", 1),
                        T("DescricaoViaEstabelec", 30), I("QtdeItens"), T("ExpandirDadosAdicionaisAuto", 1),
                        I("ImprimeDescAcrescItem"), T("nProt", 30), DT("dhRecbto"), T("poscanhotolayout", 1),
                        FieldDef("ExibeICMSDesoneradoComoDesconto", FieldType::Boolean)});
    Conjunto(QStringLiteral("Duplicatas"))
        .createDataSet({T("NDup", 60), T("DVenc", 10), F("VDup"), T("ChaveNFe", 50)});
    Conjunto(QStringLiteral("Inutilizacao"))
        .createDataSet({T("ID", 44), T("CNPJ", 20), T("nProt", 20), I("Modelo"), I("Serie"), I("Ano"), I("nNFIni"),
                        I("nNFFin"), T("xJust", 50), T("versao", 20), T("TpAmb", 32), T("verAplic", 20), I("cStat"),
                        T("xMotivo", 50), T("cUF", 2), DT("dhRecbto")});
}

// Finds a table by its exact, case-sensitive name with a linear search, which is enough for a list
// this short. An unknown name raises an error, so callers can use the reference without checking
// it.
kv::DataSet& TKvNFeFRClass::Conjunto(const QString& nome) const
{
    for (const auto& ds : FConjuntos)
        if (ds->name() == nome)
            return *ds;
    throw EKvNFeDANFEFR(QStringLiteral("Conjunto de dados \"%1\" não existe.").arg(nome));
}

// ---- loading -----------------------------------------------------------------

void TKvNFeFRClass::CarregarDadosNFe(kv::TNFe& ANFe)
{
    // Has to come first, since the loaders below take no document and read this pointer. It is not
    // a copy: the note must outlive its use here, including the later call to fonte().
    NFe = &ANFe;
    CarregarParametros();
    carregarIdentificacao();
    carregarEmitente();
    carregarDestinatario();
    carregarDadosProdutos();
    carregarCalculoImposto();
    carregarTransportador();
    carregarVeiculo();
    carregarVolumes();
    // Duplicatas, and Fatura below, are emptied and get no rows in this load. Emptying them keeps
    // rows of an earlier document from showing up under this one.
    Conjunto(QStringLiteral("Duplicatas")).emptyDataSet();
    carregarISSQN();
    carregarLocal(Conjunto(QStringLiteral("LocalRetirada")), true);
    carregarLocal(Conjunto(QStringLiteral("LocalEntrega")), false);
    Conjunto(QStringLiteral("Fatura")).emptyDataSet();
    carregarPagamento();
    carregarInformacoesAdicionais();
}

void TKvNFeFRClass::carregarIdentificacao()
{
    DataSet& ds = Conjunto(QStringLiteral("Identificacao"));
    ds.emptyDataSet();
    const kv::TNFe& n = *NFe;
    const kv::TIde& ide = n.Ide;
    const bool nfce = ide.modelo == 65;

    QString horaSaida;
    // Layout 2.0 carries the departure time in its own field; the other layouts carry it inside
    // the departure date and time. In both cases midnight is read as "no time given" and leaves
    // the field empty, so a real departure at 00:00:00 is not printed.
    if (n.infNFe.Versao() != 2.0) {
        if (ide.dSaiEnt.isValid() && ide.dSaiEnt.time() != QTime(0, 0))
            horaSaida = ide.dSaiEnt.time().toString(QStringLiteral("hh:mm:ss"));
    } else if (ide.hSaiEnt.isValid() && ide.hSaiEnt != QTime(0, 0)) {
        horaSaida = ide.hSaiEnt.toString(QStringLiteral("hh:mm:ss"));
    }

    QString mensagemFiscal;
    QString url;
    if (nfce) {
        // Only a note issued outside normal emission and still without a protocol is announced as
        // pending. Once the protocol arrives, this part of the message disappears even though the
        // emission type stays the same.
        if (ide.tpEmis != kv::TdfTipoEmissao::teNormal && n.procNFe.nProt.isEmpty())
            mensagemFiscal = QStringLiteral("EMITIDA EM CONTINGÊNCIA") + CRLF + QStringLiteral("Pendente de autorização");
        if (ide.tpAmb == kv::TdfTipoAmbiente::taHomologacao)
            mensagemFiscal += CRLF + CRLF + QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
        // Needed because the homologation text is added with two line breaks in front. With both
        // messages they leave a blank line in between; with the homologation text alone they would
        // leave two blank lines at the top.
        mensagemFiscal = mensagemFiscal.trimmed();
        // The lookup address stored in the note has priority. The component computes one only when
        // the note has none, and without a component the field stays empty.
        url = n.infNFeSupl.urlChave;
        if (url.isEmpty() && FOwner->KvNFe())
            url = FOwner->KvNFe()->GetURLConsultaNFCe(ide.cUF, ide.tpAmb, n.infNFe.Versao());
    }

    // The issue date is stored as text: with the time for model 65, date only for the others. xPed
    // is left null for model 65.
    linha(ds, {{"Id", SomenteDigitos(n.infNFe.ID)},
               {"Versao", n.infNFe.Versao()},
               {"Chave", kv::FormatarChaveAcesso(n.infNFe.ID)},
               {"cUF", QString::number(ide.cUF)},
               {"cNF", QString::number(ide.cNF)},
               {"NatOp", ide.natOp},
               {"IndPag", kv::IndicadorPagamentoToStr(ide.indPag)},
               {"Mod_", QString::number(ide.modelo)},
               {"Serie", QString::number(ide.serie)},
               {"NNF", kv::FormatarNumeroDocumentoFiscal(QString::number(ide.nNF))},
               {"DEmi", ide.dEmi.isValid() ? ide.dEmi.toString(nfce ? QStringLiteral("dd/MM/yyyy hh:mm:ss")
                                                                    : QStringLiteral("dd/MM/yyyy"))
                                           : QString()},
               {"DSaiEnt", ide.dSaiEnt.isValid() ? ide.dSaiEnt.toString(QStringLiteral("dd/MM/yyyy")) : QString()},
               {"TpNF", kv::TipoNFeToStr(ide.tpNF)},
               {"CMunFG", QString::number(ide.cMunFG)},
               {"TpImp", kv::TipoImpressaoToStr(ide.tpImp)},
               {"TpEmis", kv::TipoEmissaoToStr(ide.tpEmis)},
               {"CDV", QString::number(ide.cDV)},
               {"TpAmb", kv::TipoAmbienteToStr(ide.tpAmb)},
               {"FinNFe", kv::FinalidadeNFeToStr(ide.finNFe)},
               {"ProcEmi", kv::ProcessoEmissaoToStr(ide.procEmi)},
               {"VerProc", ide.verProc},
               {"HoraSaida", horaSaida},
               {"MensagemFiscal", mensagemFiscal},
               {"URL", url},
               {"xPed", nfce ? QVariant() : QVariant(n.compra.xPed)}});
}

void TKvNFeFRClass::carregarEmitente()
{
    DataSet& ds = Conjunto(QStringLiteral("Emitente"));
    ds.emptyDataSet();
    const kv::TEmit& e = NFe->Emit;
    const kv::TEndereco& end = e.EnderEmit;
    // XNome goes through the owner, which decides between legal and trade name, while XFant holds
    // the trade name as it is. The row is posted here with everything except DADOS_ENDERECO, which
    // is composed from it in a second step.
    linha(ds, {{"CNPJ", FormatarCNPJouCPF(e.CNPJCPF)},
               {"XNome", FOwner->ManterNomeImpresso(e.xNome, e.xFant)},
               {"XFant", e.xFant},
               {"XLgr", end.xLgr},
               {"Nro", end.nro},
               {"XCpl", end.xCpl},
               {"XBairro", end.xBairro},
               {"CMun", QString::number(end.cMun)},
               {"XMun", NormalizarTexto(end.xMun)},
               {"UF", end.UF},
               {"CEP", FormatarCEPNumerico(end.CEP)},
               {"CPais", QString::number(end.cPais)},
               {"XPais", end.xPais},
               {"Fone", FormatarFone(end.fone)},
               {"IE", e.IE},
               {"IM", e.IM},
               {"IEST", e.IEST},
               {"CRT", kv::CRTToStr(e.CRT)},
               {"DESCR_CST", e.CRT == kv::TdfCRT::crtSimplesNacional ? QStringLiteral("CSOSN / CST")
                                                                     : QStringLiteral("CST")}});
    // The address line is built from the values as stored (cut to their sizes).
    ds.edit();
    // Reads back the fields of the row just posted, so the composed text shows the same cut and
    // normalized values as the separate fields. The trimming lets a field holding only blanks
    // count as empty.
    auto v = [&](const char* f) { return ds.asString(QString::fromLatin1(f)).trimmed(); };
    QString endereco = v("XLgr") + QStringLiteral(", ") + v("Nro");
    if (!v("XCpl").isEmpty())
        endereco += QStringLiteral(", ") + v("XCpl");
    endereco += QStringLiteral(" - ") + v("XBairro") + QStringLiteral(" - ") + v("XMun") + QStringLiteral(" - ") +
                v("UF") + QStringLiteral(" - CEP: ") + v("CEP") + CR + QStringLiteral(" Fone: ") + v("Fone");
    // Site and e-mail each add a line of their own only when filled in, so an unset one leaves no
    // blank line at the end of the block.
    if (!FOwner->Site.trimmed().isEmpty())
        endereco += CR + FOwner->Site.trimmed();
    if (!FOwner->Email.trimmed().isEmpty())
        endereco += CR + FOwner->Email.trimmed();
    ds.setValue(QStringLiteral("DADOS_ENDERECO"), endereco);
    ds.post();
}

void TKvNFeFRClass::carregarDestinatario()
{
    DataSet& ds = Conjunto(QStringLiteral("Destinatario"));
    ds.emptyDataSet();
    const kv::TDest& d = NFe->Dest;
    const kv::TEndereco& end = d.EnderDest;
    // A foreign identification replaces the CNPJ or CPF and is stored unformatted, because those
    // masks don't apply to it.
    linha(ds, {{"CNPJCPF", !d.idEstrangeiro.isEmpty() ? d.idEstrangeiro : FormatarCNPJouCPF(d.CNPJCPF)},
               {"XNome", d.xNome},
               {"XLgr", end.xLgr},
               {"Nro", end.nro},
               {"XCpl", end.xCpl},
               {"XBairro", end.xBairro},
               {"CMun", QString::number(end.cMun)},
               {"XMun", NormalizarTexto(end.xMun)},
               {"UF", end.UF},
               {"CEP", FormatarCEPNumerico(end.CEP)},
               {"CPais", QString::number(end.cPais)},
               {"XPais", end.xPais},
               {"Fone", FormatarFone(end.fone)},
               {"IE", d.IE}});
    // Only NFC-e uses the composed Consumidor block, so for the other models the row is already
    // complete. The early return leaves that field unset.
    if (NFe->Ide.modelo != 65)
        return;
    ds.edit();
    auto v = [&](const char* f) { return ds.asString(QString::fromLatin1(f)).trimmed(); };
    QString c;
    // The order of the tests matters. A foreign document is checked first because it shares the
    // CNPJCPF field, and would otherwise be labelled as a CPF or CNPJ. With no document at all the
    // consumer counts as unidentified, and the name is not printed.
    if (!d.idEstrangeiro.isEmpty())
        c = QStringLiteral("ESTRANGEIRO: ") + v("CNPJCPF") + u' ' + v("XNome");
    else if (v("CNPJCPF").isEmpty())
        c = QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    else
        c = (d.CNPJCPF.size() == 11 ? QStringLiteral("CONSUMIDOR CPF: ") : QStringLiteral("CONSUMIDOR CNPJ: ")) +
            v("CNPJCPF") + u' ' + v("XNome");
    // Each address line hangs on one key field: street, complement or city. When that is empty the
    // whole line is dropped, so no stray ", " or "/" is printed for a consumer without an address.
    if (!v("XLgr").isEmpty())
        c += CR + v("XLgr") + QStringLiteral(", ") + v("Nro");
    if (!v("XCpl").isEmpty())
        c += CR + v("XCpl");
    if (!v("XMun").isEmpty())
        c += CR + v("XBairro") + QStringLiteral(" - ") + v("XMun") + u'/' + v("UF");
    ds.setValue(QStringLiteral("Consumidor"), c);
    ds.post();
}

void TKvNFeFRClass::carregarDadosProdutos()
{
    DataSet& ds = Conjunto(QStringLiteral("DadosProdutos"));
    ds.emptyDataSet();
    TKvNFeDANFCEClass* d = nfce();
    // An NFC-e set not to print items ends here with an empty table. QtdeItens in Parametros still
    // holds the number of items in the note, since it is counted separately.
    if (d && !d->ImprimeItens)
        return;
    const kv::TNFe& n = *NFe;
    for (int i = 0; i < n.Det.Count(); ++i) {
        const kv::TDetCollectionItem& det = n.Det[i];
        const kv::TProd& p = det.Prod;
        const kv::TICMS& icms = det.Imposto.ICMS;
        QString xprod = p.xProd;
        // A semicolon in the product name marks a line break. This affects XProd only;
        // DescricaoProduto is built by the owner from the note and the item index.
        xprod.replace(u';', CR);
        // Code, net value, tax situation and descriptions go through the owner, so its print
        // settings apply to each item. ValorAcrescimos adds other expenses, freight and insurance:
        // 1.00, 5.00 and 2.00 give 8.00, before formatting.
        linha(ds, {{"CProd", FOwner->ManterCodigo(p.cEAN, p.cProd)},
                   {"cEAN", p.cEAN},
                   {"XProd", xprod},
                   {"infAdProd", FOwner->ManterinfAdProd(n, i)},
                   {"NCM", p.NCM},
                   {"EXTIPI", p.EXTIPI},
                   {"genero", QString()},
                   {"CFOP", p.CFOP},
                   {"UCom", p.uCom},
                   {"QCom", p.qCom},
                   {"VUnCom", p.vUnCom},
                   {"VProd", FOwner->ManterVprod(p.vProd, p.vDesc)},
                   {"cEANTrib", p.cEANTrib},
                   {"UTrib", p.uTrib},
                   {"QTrib", p.qTrib},
                   {"vUnTrib", p.vUnTrib},
                   {"vFrete", dinheiro(p.vFrete)},
                   {"vOutro", dinheiro(p.vOutro)},
                   {"vSeg", dinheiro(p.vSeg)},
                   {"vDesc", dinheiro(p.vDesc)},
                   {"ORIGEM", kv::OrigemMercadoriaToStr(icms.orig)},
                   {"CST", FOwner->ManterCst(n.Emit.CRT, icms.CSOSN, icms.CST)},
                   {"vBC", dinheiro(icms.vBC)},
                   {"pICMS", dinheiro(icms.pICMS)},
                   {"vICMS", dinheiro(icms.vICMS)},
                   {"vIPI", dinheiro(det.Imposto.IPI.vIPI)},
                   {"vIPIDevol", dinheiro(det.vIPIDevol)},
                   {"pIPI", dinheiro(det.Imposto.IPI.pIPI)},
                   {"VTotTrib", FOwner->ManterdvTotTrib(det.Imposto.vTotTrib)},
                   {"ChaveNFe", n.infNFe.ID},
                   {"vISSQN", dinheiro(det.Imposto.ISSQN.vISSQN)},
                   {"vBcISSQN", dinheiro(det.Imposto.ISSQN.vBC)},
                   {"vBcST", dinheiro(icms.vBCST)},
                   {"pMVAST", dinheiro(icms.pMVAST)},
                   {"pICMSST", dinheiro(icms.pICMSST)},
                   {"vICMSST", dinheiro(icms.vICMSST)},
                   {"DescricaoProduto", FOwner->ManterXProd(n, i)},
                   {"Unidade", p.uCom},
                   {"Quantidade", FOwner->FormatarQuantidade(p.qCom, true)},
                   {"ValorUnitario", FOwner->FormatarValorUnitario(p.vUnCom)},
                   {"ValorLiquido", dinheiro(FOwner->CalcularValorLiquidoItem(n, i))},
                   {"ValorAcrescimos", dinheiro(p.vOutro + p.vFrete + p.vSeg)},
                   {"ValorDescontos", dinheiro(FOwner->CalcularValorDescontoItem(n, i))},
                   {"xPed", p.xPed},
                   {"nItemPed", p.nItem}});
    }
}

void TKvNFeFRClass::carregarCalculoImposto()
{
    DataSet& ds = Conjunto(QStringLiteral("CalculoImposto"));
    ds.emptyDataSet();
    const kv::TICMSTot& t = NFe->Total.ICMSTot;
    TKvNFeDANFCEClass* d = nfce();
    // Change given in the note wins; the value set on an NFC-e report is the fallback, and other
    // reports get zero. carregarPagamento repeats this rule, and the two must agree or the totals
    // and the payment list will show different change.
    const double troco = NFe->pag.vTroco > 0 ? double(NFe->pag.vTroco) : (d ? d->vTroco : 0.0);
    // Model 65 gets the tax total whatever the setting. For the other models it needs the normal
    // tax option; otherwise the field is null instead of zero, so that it can print as blank.
    const bool tributos = FOwner->ImprimeTributos == TdfTributos::trbNormal || NFe->Ide.modelo == 65;
    // vTotPago is derived, not summed from the payments: a note of 87.50 with change of 12.50
    // gives 100.00 paid. ValorApagar repeats the note total. VTribFonte stays null when no source
    // is configured, which avoids an empty "(Fonte: )".
    linha(ds, {{"VBC", t.vBC},
               {"VICMS", t.vICMS},
               {"VBCST", t.vBCST},
               {"VST", t.vST},
               {"VProd", t.vProd},
               {"VFrete", t.vFrete},
               {"VSeg", t.vSeg},
               {"VDesc", t.vDesc},
               {"vICMSDeson", t.vICMSDeson},
               {"VII", t.vII},
               {"VIPI", t.vIPI},
               {"VPIS", t.vPIS},
               {"VCOFINS", t.vCOFINS},
               {"VOutro", t.vOutro},
               {"VNF", t.vNF},
               {"VTotTrib", tributos ? QVariant(t.vTotTrib) : QVariant()},
               {"VTribFonte", FOwner->FonteTributos.isEmpty()
                                  ? QVariant()
                                  : QVariant(QStringLiteral("(Fonte: ") + FOwner->FonteTributos + u')')},
               {"vTroco", troco},
               {"vTotPago", t.vNF + troco},
               {"ValorApagar", t.vNF},
               {"VFCP", t.vFCP},
               {"VFCPST", t.vFCPST},
               {"VFCPSTRet", t.vFCPSTRet},
               {"VIPIDevol", t.vIPIDevol}});
}

void TKvNFeFRClass::carregarTransportador()
{
    DataSet& ds = Conjunto(QStringLiteral("Transportador"));
    ds.emptyDataSet();
    const kv::TTransp& tr = NFe->Transp;
    bool ok = false;
    // The freight description is looked up for the layout version of the note, so the numeric
    // version is converted first.
    const kv::TdfVersaoDF versao = kv::DblToVersaoDF(ok, NFe->infNFe.Versao());
    linha(ds, {{"ModFrete", kv::ModalidadeFreteToDescricao(tr.modFrete, versao)},
               {"CNPJCPF", FormatarCNPJouCPF(tr.Transporta.CNPJCPF)},
               {"XNome", tr.Transporta.xNome},
               {"IE", tr.Transporta.IE},
               {"XEnder", tr.Transporta.xEnder},
               {"XMun", NormalizarTexto(tr.Transporta.xMun)},
               {"UF", tr.Transporta.UF}});
}

void TKvNFeFRClass::carregarVeiculo()
{
    DataSet& ds = Conjunto(QStringLiteral("Veiculo"));
    ds.emptyDataSet();
    const kv::TveicTransp& v = NFe->Transp.veicTransp;
    linha(ds, {{"PLACA", v.placa}, {"UF", v.UF}, {"RNTC", v.RNTC}});
}

void TKvNFeFRClass::carregarVolumes()
{
    DataSet& ds = Conjunto(QStringLiteral("Volumes"));
    ds.emptyDataSet();
    // One row for each volume. A note without volumes leaves the table empty, whereas the carrier
    // and vehicle tables get their single row even when the note has no such data.
    for (const kv::TVolCollectionItem& v : NFe->Transp.Vol)
        linha(ds, {{"QVol", v.qVol},
                   {"Esp", v.esp},
                   {"Marca", v.marca},
                   {"NVol", v.nVol},
                   {"PesoL", v.pesoL},
                   {"PesoB", v.pesoB}});
}

void TKvNFeFRClass::carregarISSQN()
{
    DataSet& ds = Conjunto(QStringLiteral("ISSQN"));
    ds.emptyDataSet();
    const kv::TISSQNtot& t = NFe->Total.ISSQNtot;
    linha(ds, {{"vSERV", t.vServ}, {"vBC", t.vBC}, {"vISS", t.vISS}, {"vDescIncond", t.vDescIncond},
               {"vISSRet", t.vISSRet}});
}

// Fills either the pickup or the delivery table; the flag must match the table passed in, since
// nothing here checks the pair. An empty street means that the note has no such place, so the
// table stays without rows.
void TKvNFeFRClass::carregarLocal(kv::DataSet& ds, bool retirada)
{
    ds.emptyDataSet();
    const kv::TLocal& l = retirada ? NFe->Retirada : NFe->Entrega;
    if (l.xLgr.isEmpty())
        return;
    linha(ds, {{"CNPJ", FormatarCNPJouCPF(l.CNPJCPF)},
               {"XLgr", l.xLgr},
               {"Nro", l.nro},
               {"XCpl", l.xCpl},
               {"XBairro", l.xBairro},
               {"CMun", QString::number(l.cMun)},
               {"XMun", NormalizarTexto(l.xMun)},
               {"UF", l.UF},
               {"XNome", l.xNome},
               {"CEP", FormatarCEPNumerico(l.CEP)},
               {"XPais", l.xPais},
               {"Fone", FormatarFone(l.fone)},
               {"IE", l.IE}});
}

void TKvNFeFRClass::carregarPagamento()
{
    DataSet& ds = Conjunto(QStringLiteral("Pagamento"));
    ds.emptyDataSet();
    TKvNFeDANFCEClass* d = nfce();
    for (const kv::TpagCollectionItem& p : NFe->pag) {
        // A blank CNPJ is replaced by a formatted run of fourteen zeros, so the column keeps its
        // usual width and punctuation on payments without one.
        QString cnpj = FormatarCNPJ(p.CNPJ);
        if (p.CNPJ.trimmed().isEmpty())
            cnpj = FormatarCNPJ(QStringLiteral("00000000000000"));
        // An NFC-e report words the payment itself, following its own settings. Other reports take
        // the standard description of the payment type.
        linha(ds, {{"tPag", d ? d->ManterDescricaoPagamentos(p) : kv::FormaPagamentoToDescricao(p.tPag, p.xPag)},
                   {"vPag", p.vPag},
                   {"CNPJ", cnpj},
                   {"tBand", bandeira(p.tBand)},
                   {"cAut", p.cAut}});
    }
    // Change becomes one more row in the same table, not a value in the vTroco column. A payment
    // of 50.00 with change of 7.50 gives two rows, so a plain sum of vPag in a template yields
    // 57.50. With no change the row is omitted.
    const double troco = NFe->pag.vTroco > 0 ? double(NFe->pag.vTroco) : (d ? d->vTroco : 0.0);
    if (troco > 0)
        linha(ds, {{"tPag", QStringLiteral("Troco R$")}, {"vPag", troco}});
}

void TKvNFeFRClass::carregarInformacoesAdicionais()
{
    DataSet& ds = Conjunto(QStringLiteral("InformacoesAdicionais"));
    ds.emptyDataSet();
    const kv::TNFe& n = *NFe;
    // The five texts are joined without a separator and in this order, which is the order in which
    // they print. Each has to bring its own semicolon at the end if the next one is to start on a
    // new line.
    const QString obs = FOwner->ManterInfAdFisco(n) + FOwner->ManterObsFisco(n) + FOwner->ManterProcreferenciado(n) +
                        FOwner->ManterInfContr(n) + FOwner->ManterInfCompl(n);
    QString texto;
    int linhas = 0;
    if (!obs.trimmed().isEmpty()) {
        // Semicolons mark line breaks and each part ends in CRLF, the last one too: "A;B" becomes
        // two lines. Empty parts are kept, so a semicolon at the very end adds a blank line.
        for (const QString& parte : obs.split(u';'))
            texto += parte + CRLF;
        // Works as a yes or no: 1 when there is any text and 0 when there is none, however many
        // lines the text has.
        linhas = 1;
    }
    linha(ds, {{"OBS", texto}, {"LinhasOBS", linhas}, {"MensagemSEFAZ", n.procNFe.xMsg}});
}

// Works with or without a document. It first lists the values that depend on the settings alone;
// with a note it then adds counts, notices and protocol data. All of it is collected in one list
// and written as a single row at the end.
void TKvNFeFRClass::CarregarParametros()
{
    DataSet& ds = Conjunto(QStringLiteral("Parametros"));
    ds.emptyDataSet();
    TKvNFeDANFCEClass* d = nfce();
    const TKvDFeDANFeReport& o = *FOwner;

    QByteArray logo;
    // The logo setting can be the path of a file or the content itself. When it names no readable
    // file, its own text is stored as the bytes, so a mistyped path ends up as data and raises no
    // error here.
    if (!o.Logo.isEmpty()) {
        QFile f(o.Logo);
        if (QFileInfo(o.Logo).isFile() && f.open(QIODevice::ReadOnly))
            logo = f.readAll();
        else
            logo = o.Logo.toUtf8();
    }
    // These are defaults, and a later entry with the same name replaces one of them. The NFC-e
    // options fall back to "N" or 0 when the owner is another kind of report. The Usuario text
    // brings its own " - " so that a template can place it directly after Sistema.
    QList<std::pair<const char*, QVariant>> v{
        {"poscanhoto", QString()},
        {"ResumoCanhoto", QString()},
        {"Imagem", o.Logo.isEmpty() ? QVariant() : QVariant(o.Logo)},
        {"Sistema", o.Sistema.isEmpty() ? CreditoPadrao : o.Sistema},
        {"Usuario", o.Usuario.isEmpty() ? QString() : QStringLiteral(" - ") + o.Usuario},
        {"Site", o.Site},
        {"Email", o.Email},
        {"Desconto", QStringLiteral("VALOR")},
        {"TotalLiquido", o.ImprimeTotalLiquido ? QStringLiteral("LÍQUIDO") : QStringLiteral("TOTAL")},
        {"LinhasPorPagina", 0},
        {"LogoExpandido", o.ExpandeLogoMarca ? QStringLiteral("1") : QStringLiteral("0")},
        {"ConsultaAutenticidade", QStringLiteral("Consulta de autenticidade no portal nacional da NF-e") + CR +
                                      PortalNacional + QStringLiteral(" ou no site da Sefaz autorizadora")},
        {"sDisplayFormat", QStringLiteral(",0.%.*d")},
        {"iFormato", int(o.CasasDecimais.Formato)},
        {"Casas_qCom", o.CasasDecimais.qCom()},
        {"Casas_vUnCom", o.CasasDecimais.vUnCom()},
        {"Mask_qCom", o.CasasDecimais.MaskqCom},
        {"Mask_vUnCom", o.CasasDecimais.MaskvUnCom},
        {"LogoCarregado", logo.isEmpty() ? QVariant() : QVariant(logo)},
        {"QrCodeLateral", d && d->ImprimeQRCodeLateral ? QStringLiteral("S") : QStringLiteral("N")},
        {"ImprimeEm1Linha", d && d->ImprimeEmUmaLinha() ? QStringLiteral("S") : QStringLiteral("N")},
        {"ImprimeEmDuasLinhas", d && d->ImprimeEmDuasLinhas() ? QStringLiteral("S") : QStringLiteral("N")},
        {"DescricaoViaEstabelec",
         d && d->ViaConsumidor ? QStringLiteral("Via Consumidor") : QStringLiteral("Via Estabelecimento")},
        {"ExpandirDadosAdicionaisAuto", QStringLiteral("N")},
        {"ImprimeDescAcrescItem", d && d->ImprimeDescAcrescItem ? 1 : 0},
        {"poscanhotolayout", QString()},
        {"ExibeICMSDesoneradoComoDesconto", o.ExibeICMSDesoneradoComoDesconto},
    };
    // Events and voided numbers can be printed without a note. The row is still written, because
    // templates and fonte() read the settings from it; the fields tied to a note stay unset.
    if (!NFe) {
        linha(ds, v);
        return;
    }
    const kv::TNFe& n = *NFe;
    const int cStat = n.procNFe.cStat;
    const QString nProt = n.procNFe.nProt;
    v.append({"QtdeItens", n.Det.Count()});

    QString avisos;
    // Puts the line break before each notice except the first, so the notices that apply can be
    // combined freely without a blank line at the start.
    auto aviso = [&](const QString& t) {
        if (!avisos.isEmpty())
            avisos += CRLF;
        avisos += t;
    };
    if (n.Ide.tpAmb == kv::TdfTipoAmbiente::taHomologacao)
        aviso(QStringLiteral("SEM VALOR FISCAL"));
    if (cstatCancelado(cStat) || o.Cancelada())
        aviso(QStringLiteral("NFE CANCELADA"));
    if (cstatDenegado(cStat))
        aviso(QStringLiteral("NFe DENEGADA pelo Fisco"));
    // Both sources must be empty: a protocol set on the owner counts as an authorization even if
    // the note itself has none.
    if (o.Protocolo.isEmpty() && nProt.isEmpty())
        aviso(QStringLiteral("Sem Autorização de Uso da SEFAZ"));
    if (n.Ide.tpImp == kv::TdfTipoImpressao::tiSimplificado)
        aviso(QStringLiteral("EMISSÃO NORMAL"));
    avisos = avisos.trimmed();
    if (!avisos.isEmpty())
        avisos += QStringLiteral("\n\r");
    v.append({"Mensagem0", avisos});

    const QString quando = n.procNFe.dhRecbto.isValid() ? dataHora(n.procNFe.dhRecbto) : QString();
    // The emission type decides what the contingency fields hold: a second access key, a
    // registration number or a protocol. Fields not listed in a branch stay unset, so a new branch
    // has to name each one its template needs.
    switch (n.Ide.tpEmis) {
    case kv::TdfTipoEmissao::teContingencia:
    case kv::TdfTipoEmissao::teFSDA: {
        // This key is generated by the component, so without one it is empty. The lookup text
        // listed earlier is cleared by a second entry, which works because the last value for a
        // name is the one kept.
        const QString chave = FOwner->KvNFe() ? FOwner->KvNFe()->GerarChaveContingencia(n) : QString();
        v.append({"ChaveAcesso_Descricao", QStringLiteral("CHAVE DE ACESSO")});
        v.append({"Contingencia_ID", chave});
        v.append({"Contingencia_Descricao", QStringLiteral("DADOS DA NF-E")});
        v.append({"Contingencia_Valor", kv::FormatarChaveAcesso(chave)});
        v.append({"ConsultaAutenticidade", QString()});
        break;
    }
    case kv::TdfTipoEmissao::teDPEC:
        // A protocol in the note takes precedence over the registration number, and the caption
        // changes with it. Without either, only the caption is set and the value stays unset.
        if (!nProt.isEmpty()) {
            v.append({"Contingencia_Descricao", QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO")});
            v.append({"Contingencia_Valor", nProt + u' ' + quando});
        } else {
            v.append({"Contingencia_Descricao", QStringLiteral("NÚMERO DE REGISTRO DPEC")});
            if (!o.Protocolo.isEmpty())
                v.append({"Contingencia_Valor", o.Protocolo});
        }
        break;
    case kv::TdfTipoEmissao::teOffLine:
        v.append({"Contingencia_Valor", nProt + u' ' + quando});
        v.append({"nProt", nProt});
        v.append({"dhRecbto", n.procNFe.dhRecbto.isValid() ? QVariant(n.procNFe.dhRecbto) : QVariant()});
        break;
    default: {
        v.append({"ChaveAcesso_Descricao", QStringLiteral("CHAVE DE ACESSO")});
        v.append({"Contingencia_ID", QString()});
        QString descricao = QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO");
        // Cancellation is tested before denial, and the ordinary authorization caption is what
        // remains when neither applies.
        if (o.Cancelada() || cStat == 101 || cStat == 151 || cStat == 155)
            descricao = QStringLiteral("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO");
        else if (cstatDenegado(cStat))
            descricao = QStringLiteral("PROTOCOLO DE DENEGAÇÃO DE USO");
        v.append({"Contingencia_Descricao", descricao});
        // A protocol set on the owner replaces the one in the note completely, number and date
        // included. Without it, an unauthorized note gets an explanatory sentence in place of the
        // number.
        if (o.Protocolo.isEmpty()) {
            v.append({"Contingencia_Valor",
                      nProt.isEmpty() ? QStringLiteral("NFe sem Autorização de Uso da SEFAZ") : nProt + u' ' + quando});
            v.append({"nProt", nProt});
            v.append({"dhRecbto", n.procNFe.dhRecbto.isValid() ? QVariant(n.procNFe.dhRecbto) : QVariant()});
        } else {
            v.append({"Contingencia_Valor", o.Protocolo});
            // The owner's protocol is a single text, "number - date time". What precedes the first
            // hyphen is the number, and the rest must match the format below exactly. If the date
            // can't be read it is stored as null while the number is kept; without a hyphen the
            // whole text is the number.
            const int traco = int(o.Protocolo.indexOf(u'-'));
            if (traco >= 0) {
                v.append({"nProt", o.Protocolo.left(traco).trimmed()});
                const QDateTime dt = QDateTime::fromString(o.Protocolo.mid(traco + 1).trimmed(),
                                                           QStringLiteral("dd/MM/yyyy hh:mm:ss"));
                v.append({"dhRecbto", dt.isValid() ? QVariant(dt) : QVariant()});
            } else {
                v.append({"nProt", o.Protocolo.trimmed()});
                v.append({"dhRecbto", QVariant()});
            }
        }
        break;
    }
    }
    linha(ds, v);
}

void TKvNFeFRClass::CarregarEventos()
{
    DataSet& ds = Conjunto(QStringLiteral("Eventos"));
    ds.emptyDataSet();
    // Without an event object the table stays empty; the Prepare method sets it before calling
    // here.
    if (!Evento)
        return;
    // The mark that stands for a line break inside a correction text is configurable in the
    // component. Without a component the vertical bar is used.
    const QString quebra = FOwner->KvNFe()
                               ? FOwner->KvNFe()->Configuracoes().WebServices().QuebradeLinha
                               : QStringLiteral("|");
    for (const kv::TInfEventoCollectionItem& item : Evento->Evento) {
        const kv::TInfEvento& e = item.InfEvento;
        const kv::TRetInfEvento& r = item.RetInfEvento;
        const QString ch = e.chNFe;
        QVariant xJust, xCondUso, xCorrecao;
        // A correction letter fills the conditions of use and the correction; other events fill
        // only the justification. The fields that don't apply stay null.
        if (e.tpEvento == kv::TdfTpEvento::teCCe) {
            QString cond = e.detEvento.xCondUso();
            // Breaks the long fixed text for reading: the first item moves to a line of its own
            // after "com:", and each later one starts after a semicolon. If the wording doesn't
            // contain "com: I", that replacement simply does nothing.
            cond.replace(QStringLiteral("com: I"), QStringLiteral("com:") + CR + QStringLiteral(" I"));
            cond.replace(u';', QStringLiteral(";") + CR);
            xCondUso = cond.toUtf8();
            QString corr = e.detEvento.xCorrecao;
            // An empty mark has to be skipped, because Qt finds an empty search text at every
            // position and would put a line break between all the characters.
            if (!quebra.isEmpty())
                corr.replace(quebra, CR);
            xCorrecao = corr.toUtf8();
        } else {
            xJust = e.detEvento.xJust.toUtf8();
        }
        // Model, series, number and month are cut from fixed positions of the access key, counted
        // from zero, so an event can be identified without its note. A key starting with 352403
        // gives "03/24": the month from position 4, the year from position 2. A key that is too
        // short gives short or empty pieces, not an error.
        linha(ds, {{"DescricaoTipoEvento", kv::TInfEvento::DescricaoTipoEvento(e.tpEvento)},
                   {"Modelo", ch.mid(20, 2)},
                   {"Serie", ch.mid(22, 3)},
                   {"Numero", ch.mid(25, 9)},
                   {"MesAno", ch.mid(4, 2) + u'/' + ch.mid(2, 2)},
                   {"Barras", ch},
                   {"ChaveAcesso", kv::FormatarChaveAcesso(ch)},
                   {"cOrgao", e.cOrgao()},
                   {"tpAmb", ambiente(e.tpAmb)},
                   {"dhEvento", e.dhEvento.isValid() ? QVariant(e.dhEvento) : QVariant()},
                   {"TipoEvento", e.TipoEvento()},
                   {"DescEvento", e.DescEvento()},
                   {"nSeqEvento", e.nSeqEvento},
                   {"versaoEvento", e.versaoEvento},
                   {"cStat", r.cStat},
                   {"xMotivo", r.xMotivo},
                   {"nProt", r.nProt},
                   {"dhRegEvento", r.dhRegEvento.isValid() ? QVariant(r.dhRegEvento) : QVariant()},
                   {"xJust", xJust},
                   {"xCondUso", xCondUso},
                   {"xCorrecao", xCorrecao}});
    }
}

void TKvNFeFRClass::CarregarInutilizacao()
{
    DataSet& ds = Conjunto(QStringLiteral("Inutilizacao"));
    ds.emptyDataSet();
    // With no answer assigned the table is left empty. The environment is stored as a readable
    // text and the state code as its abbreviation, so a template can print both directly.
    if (!Inutilizacao)
        return;
    const kv::TRetInutNFe& r = *Inutilizacao;
    linha(ds, {{"ID", SomenteDigitos(r.Id)},
               {"CNPJ", FormatarCNPJ(r.CNPJ)},
               {"nProt", r.nProt},
               {"Modelo", r.Modelo},
               {"Serie", r.Serie},
               {"Ano", r.ano},
               {"nNFIni", r.nNFIni},
               {"nNFFin", r.nNFFin},
               {"xJust", r.xJust},
               {"versao", r.versao},
               {"TpAmb", ambiente(r.tpAmb)},
               {"verAplic", r.verAplic},
               {"cStat", r.cStat},
               {"xMotivo", r.xMotivo},
               {"cUF", kv::CodigoUFToUF(r.cUF)},
               {"dhRecbto", r.dhRecbto.isValid() ? QVariant(r.dhRecbto) : QVariant()}});
}

// ---- preparation ---------------------------------------------------------------

QString TKvNFeFRClass::lerModelo(const QString& arquivo, const QString& oQue, const QString& artigo) const
{
    // The trimmed path is used for the tests and for opening the file, so stray blanks around it
    // do no harm. The two words passed in only complete the error message: the document's name and
    // the article that goes with it.
    const QString caminho = arquivo.trimmed();
    if (caminho.isEmpty())
        throw EKvNFeDANFEFR(QStringLiteral("Caminho do arquivo de impressão %1 %2 não assinalado.").arg(artigo, oQue));
    // The extension alone tells a path from template text, in upper or lower case. Anything else
    // is returned untouched as the template, so a path with another extension is not opened but
    // taken as content.
    if (caminho.right(4).toUpper() != QLatin1String(".FR3"))
        return arquivo;  // the template text itself
    QFile f(caminho);
    if (!QFileInfo(caminho).isFile() || !f.open(QIODevice::ReadOnly))
        throw EKvNFeDANFEFR(
            QStringLiteral("Caminho do arquivo de impressão %1 %2 \"%3\" inválido.").arg(artigo, oQue, arquivo));
    // Only ever read as a template of our own format, whatever the file holds.
    return QString::fromUtf8(f.readAll());
}

// Collects what the template engine needs: pointers to the tables, variables, images and on/off
// flags by object name. The tables are not copied, so the result must be used while this object
// exists and before the next load changes them.
TKvFonteDados TKvNFeFRClass::fonte() const
{
    TKvFonteDados f;
    for (const auto& ds : FConjuntos)
        f.Conjuntos.append(ds.get());
    f.Variaveis.insert(QStringLiteral("PossuiNFe"), FPossuiNFe);
    const TKvDFeDANFeReport& o = *FOwner;
    if (!o.Logo.isEmpty()) {
        // Unlike CarregarParametros, this loads a picture only from a file. If nothing can be
        // decoded, no ImgLogo entry is added.
        QImage logo;
        if (QFileInfo(o.Logo).isFile())
            logo.load(o.Logo);
        if (!logo.isNull())
            f.Imagens.insert(QStringLiteral("ImgLogo"), logo);
    }
    // Everything below depends on the note, so a report without one gets only the tables, the
    // PossuiNFe variable and perhaps the logo.
    if (!NFe)
        return f;
    const kv::TNFe& n = *NFe;
    DataSet& par = Conjunto(QStringLiteral("Parametros"));
    // The row count is checked before the field is read, since the value exists only once a row
    // has been loaded. The test is on the configured setting, not on the picture loaded above.
    const bool temImagem = par.recordCount() > 0 && !par.asString(QStringLiteral("Imagem")).isEmpty();
    // The flags name objects of a particular layout, so NFC-e and the simplified DANFE have
    // separate lists. Other layouts get no flags at all. Renaming one of these objects in a
    // template cuts it off from its flag.
    if (n.Ide.modelo == 65) {
        f.Objetos.insert(QStringLiteral("ReportTitle1"), temImagem);
        f.Objetos.insert(QStringLiteral("ImgLogo"), temImagem);
        f.Objetos.insert(QStringLiteral("Memo25"),
                         par.recordCount() > 0 && !par.asString(QStringLiteral("Contingencia_Valor")).isEmpty());
        DataSet& calc = Conjunto(QStringLiteral("CalculoImposto"));
        f.Objetos.insert(QStringLiteral("ValorTributos"),
                         calc.recordCount() > 0 && calc.asFloat(QStringLiteral("VTotTrib")) > 0);
        const bool contingencia = n.Ide.tpEmis != kv::TdfTipoEmissao::teNormal;
        f.Objetos.insert(QStringLiteral("ChildContingenciaCabecalho"), contingencia);
        f.Objetos.insert(QStringLiteral("ChildContingenciaIdentificacao"), contingencia);

        // The QR code text stored in the note is used as it stands. Only when it is blank is one
        // computed from the note, including its digest, so the note has to be signed for that
        // value to be present.
        QString qr = n.infNFeSupl.qrCode.trimmed();
        if (qr.isEmpty() && o.KvNFe()) {
            const kv::TDest& dest = n.Dest;
            qr = o.KvNFe()->GetURLQRCode(n.Ide.cUF, n.Ide.tpAmb, n.infNFe.ID,
                                         dest.idEstrangeiro.isEmpty() ? dest.CNPJCPF : dest.idEstrangeiro, n.Ide.dEmi,
                                         n.Total.ICMSTot.vNF, n.Total.ICMSTot.vICMS, n.signature.DigestValue,
                                         n.infNFe.Versao());
        }
        if (!qr.isEmpty()) {
            QImage img;
            DesenharQRCodeBitmap(qr, img, qrUTF8);
            // Whole modules, so that scaling in the layout never blurs them.
            if (!img.isNull())
                f.Imagens.insert(QStringLiteral("ImgQrCode"),
                                 img.scaled(img.width() * 8, img.height() * 8, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation));
        }
    } else if (n.Ide.tpImp == kv::TdfTipoImpressao::tiSimplificado) {
        f.Objetos.insert(QStringLiteral("PageHeader1"), temImagem);
        f.Objetos.insert(QStringLiteral("ImgLogo"), temImagem);
    }
    return f;
}

namespace {

// Every picture named "kv:ImgQrCode..." in the template gets the QR code.
void nomearQRCodes(const QString& modelo, TKvFonteDados& f)
{
    const auto qr = f.Imagens.constFind(QStringLiteral("ImgQrCode"));
    if (qr == f.Imagens.cend())
        return;
    const QImage img = qr.value();
    static const QRegularExpression nomes(QStringLiteral("kv:(ImgQrCode[A-Za-z0-9_]*)"));
    for (auto it = nomes.globalMatch(modelo); it.hasNext();)
        f.Imagens.insert(it.next().captured(1), img);
}

} // namespace

// Prepares the note passed in, or all the notes of the component when it is null. Returns false
// when nothing was produced, and throws when the template or the component is missing.
bool TKvNFeFRClass::PrepareReport(kv::TNFe* ANFe)
{
    // The old report is dropped first and the new one is built in a local object. An exception or
    // an early return thus leaves no report at all, never an outdated or half-built one.
    FRelatorio.reset();
    const QString texto = lerModelo(FastFile, QStringLiteral("DANFE"), QStringLiteral("do"));
    const TKvModeloRelatorio modelo(texto);
    FPossuiNFe.clear();
    auto rel = std::make_unique<TKvRelatorioPreparado>();
    // Loading, gathering and adding must stay together for each note, because the next load
    // overwrites the same tables. The template is parsed once and reused, while its text is
    // scanned again for the QR code names of each note.
    auto adicionar = [&](kv::TNFe& doc) {
        CarregarDadosNFe(doc);
        TKvFonteDados f = fonte();
        nomearQRCodes(texto, f);
        rel->Adicionar(modelo, f);
    };
    if (ANFe) {
        adicionar(*ANFe);
    } else {
        if (!FOwner->KvNFe())
            throw EKvNFeDANFEFR(QStringLiteral("Propriedade KvNFe não assinalada."));
        // Notes are added in list order into one report, so they come out as a single print job.
        // An empty list adds nothing and leads to the false result below.
        kv::TNotasFiscais& notas = FOwner->KvNFe()->NotasFiscais();
        for (int i = 0; i < notas.Count(); ++i)
            adicionar(notas[i].NFe());
    }
    if (rel->Vazio())
        return false;
    // Margins are applied once, after the last note was added, so that they cover the complete
    // report.
    rel->AplicarMargens(FOwner->MargemSuperior, FOwner->MargemInferior, FOwner->MargemEsquerda,
                        FOwner->MargemDireita);
    FRelatorio = std::move(rel);
    return true;
}

bool TKvNFeFRClass::PrepareReportEvento(kv::TNFe* ANFe)
{
    FRelatorio.reset();
    const QString texto = lerModelo(FastFileEvento, QStringLiteral("EVENTO"), QStringLiteral("do"));
    const TKvModeloRelatorio modelo(texto);
    // The events come from the component, so it is required even when the caller passes a note.
    if (!FOwner->KvNFe())
        throw EKvNFeDANFEFR(QStringLiteral("Propriedade KvNFe não assinalada."));
    kv::TKvNFe& comp = *FOwner->KvNFe();
    if (comp.EventoNFe().Evento.Count() == 0)
        throw EKvNFeDANFEFR(QStringLiteral("Evento não foi assinalado."));
    // Points into the component and copies nothing, so the component must stay alive while the
    // events are in use. It has to be set before CarregarEventos, which leaves the table empty
    // otherwise.
    Evento = &comp.EventoNFe();
    CarregarEventos();

    // The note only adds detail to the event report. Without one from the caller, the first of the
    // component is taken; whether it belongs to the events is not compared here.
    kv::TNFe* doc = ANFe;
    if (!doc && comp.NotasFiscais().Count() > 0)
        doc = &comp.NotasFiscais()[0].NFe();
    // The value carries its own single quotes as part of the text. It tells the template whether
    // note data was loaded.
    FPossuiNFe = QStringLiteral("'N'");
    if (doc) {
        FPossuiNFe = QStringLiteral("'S'");
        CarregarDadosNFe(*doc);
    } else {
        // The pointer may still refer to the note of an earlier report, so it is cleared before
        // the parameters are loaded. Otherwise the row would mix that note's protocol and notices
        // into this event.
        NFe = nullptr;
        CarregarParametros();
    }
    // All the events go out in a single pass over the template, since they are rows of one table.
    // No check for an empty report follows: the missing cases have already thrown, so the method
    // returns true or doesn't return.
    auto rel = std::make_unique<TKvRelatorioPreparado>();
    TKvFonteDados f = fonte();
    nomearQRCodes(texto, f);
    rel->Adicionar(modelo, f);
    rel->AplicarMargens(FOwner->MargemSuperior, FOwner->MargemInferior, FOwner->MargemEsquerda,
                        FOwner->MargemDireita);
    FRelatorio = std::move(rel);
    return true;
}

bool TKvNFeFRClass::PrepareReportInutilizacao()
{
    // As in the other two methods, the previous report is discarded before anything can fail.
    FRelatorio.reset();
    const QString texto = lerModelo(FastFileInutilizacao, QStringLiteral("INUTILIZAÇÃO"), QStringLiteral("de"));
    const TKvModeloRelatorio modelo(texto);
    if (!FOwner->KvNFe())
        throw EKvNFeDANFEFR(QStringLiteral("Propriedade KvNFe não assinalada."));
    const kv::TRetInutNFe& r = FOwner->KvNFe()->InutNFe().RetInutNFe;
    // An answer never filled in has no key, number or protocol.
    if (r.Id.isEmpty() && r.nProt.isEmpty() && r.nNFIni == 0 && r.nNFFin == 0)
        throw EKvNFeDANFEFR(QStringLiteral("INUTILIZAÇÃO não foi assinalada."));
    // The pointers and PossuiNFe are set before the two loaders run. Clearing NFe makes
    // CarregarParametros write only the settings, and makes fonte() stop before the note's flags
    // and QR code.
    Inutilizacao = &r;
    NFe = nullptr;
    FPossuiNFe.clear();
    CarregarParametros();
    CarregarInutilizacao();
    auto rel = std::make_unique<TKvRelatorioPreparado>();
    // The QR code naming step is left out because no QR code image exists without a note.
    rel->Adicionar(modelo, fonte());
    rel->AplicarMargens(FOwner->MargemSuperior, FOwner->MargemInferior, FOwner->MargemEsquerda,
                        FOwner->MargemDireita);
    FRelatorio = std::move(rel);
    return true;
}
