/*
 * Moves NFC-e documents between the CF_CUPOM table and files, in two separate paths. The export
 * path reads one day's coupons, writes each document under a name built from number and serial,
 * packs the listed files into a zip and can delete them afterwards. The import path loads the
 * coupon's stored identity, compares an XML text with it and with its own protocol and signature,
 * and only then has values to write back. The static checks touch no database; reading and
 * updating go through the connection, which the object only references and which must outlive it.
 * The station serial limits the import, not the export.
 */
#include "backoffice/ArquivosXMLNFCe.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfAssinaturaXml.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/AtomicFile.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QXmlStreamReader>
#include <cmath>
#include <stdexcept>
#include <zip.h>

TArquivosXMLNFCe::TArquivosXMLNFCe(kv::db::Connection& conexao, const QString& serial)
    : conexao_(conexao), serial_(serial)
{
}

// Works on the decomposed form, where "ã" is "a" followed by a combining mark, so dropping marks
// keeps the base letter: "Posto São José" gives "Posto_Sao_Jose". The result can be empty, for
// example for "***"; both file name builders substitute a fixed word then.
QString TArquivosXMLNFCe::NomeSeguro(const QString& texto)
{
    // Accents dropped, anything but letters, digits and '-' becomes one '_'.
    QString r;
    for (const QChar c : texto.normalized(QString::NormalizationForm_D)) {
        if (c.isMark())
            continue;
        // The test below 128 comes first because isLetterOrNumber also accepts letters of other
        // alphabets. A run of refused characters adds a single '_', since a second one is skipped
        // while the text already ends in one.
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-'))
            r += c;
        else if (!r.endsWith(u'_'))
            r += u'_';
    }
    while (r.startsWith(u'_'))
        r.remove(0, 1);
    // The trailing '_' is removed after the cut, because cutting at 60 characters can itself leave
    // one at the end.
    r.truncate(60);
    while (r.endsWith(u'_'))
        r.chop(1);
    return r;
}

// The existence test on CF_CUPOM_ITEM skips coupons without items, and a null NAOFISCAL counts as
// fiscal. The order by serial, number and COO fixes the order in which GravarDia writes and
// returns the files.
std::vector<TXmlNFCeDia> TArquivosXMLNFCe::Dia(const QDate& dia)
{
    std::vector<TXmlNFCeDia> r;
    for (const QSqlRecord& x : conexao_.rows(
             S("select C.NUMERONFCE, C.SERIAL, C.PROTOCOLONFCECANCEL, C.XML_CANCELAMENTO, C.XML_RETORNO from CF_CUPOM C %1 "
               "where C.DATA_MOVIMENTO = :Data and exists (select 1 from CF_CUPOM_ITEM I where I.COO = C.COO and "
               "I.SERIAL = C.SERIAL) and coalesce(C.NAOFISCAL, 'N') <> 'S' order by C.SERIAL, C.NUMERONFCE, C.COO")
                 .arg(conexao_.sqlNoLock()),
             {{S("Data"), dia}})) {
        TXmlNFCeDia d;
        d.Numero = x.value(S("NUMERONFCE")).toInt();
        d.Serial = x.value(S("SERIAL")).toString().trimmed();
        d.Xml = x.value(S("XML_RETORNO")).toString();
        r.push_back(d);
        // A cancelled NFC-e is still a document the accountant keeps: its
        // authorised XML goes out beside the cancellation event.
        if (!x.value(S("PROTOCOLONFCECANCEL")).toString().trimmed().isEmpty()) {
            // The same record is reused for the second entry: number and serial stay, only the
            // flag and the XML change. The flag is what gives the event its own file name, so the
            // two entries do not overwrite each other.
            d.Cancelada = true;
            d.Xml = x.value(S("XML_CANCELAMENTO")).toString();
            r.push_back(d);
        }
    }
    return r;
}

// Number 123 with serial "AB/12" gives "NFCE_123_AB_12.xml", and its cancellation event
// "NFCE_123_AB_12-Cancelada.xml". A serial with nothing usable left becomes SEMSERIE, so the name
// keeps its three parts.
QString TArquivosXMLNFCe::NomeArquivo(const TXmlNFCeDia& x)
{
    QString serial = NomeSeguro(x.Serial);
    if (serial.isEmpty())
        serial = S("SEMSERIE");
    return S("NFCE_%1_%2%3").arg(x.Numero).arg(serial, x.Cancelada ? S("-Cancelada.xml") : S(".xml"));
}

// The returned list is what Compactar and Limpar take as input. The first file that fails ends the
// whole day by exception; files already renamed into place stay in the folder.
QStringList TArquivosXMLNFCe::GravarDia(const QString& pasta, const QDate& dia)
{
    QStringList r;
    for (const TXmlNFCeDia& x : Dia(dia)) {
        const QString nome = QDir(pasta).filePath(NomeArquivo(x));
        // Written beside and renamed over: a link planted under the name is
        // replaced, never followed, and a failure leaves what was there.
        QString erro;
        if (!kv::writeFileAtomic(nome, x.Xml.toUtf8(), &erro))
            throw std::runtime_error(S("Não foi possível gravar %1: %2").arg(nome, erro).toStdString());
        r << nome;
    }
    return r;
}

// Both dates are written day first, so sorting the archives by name does not sort them by period.
QString TArquivosXMLNFCe::NomeArquivoZip(const QString& nomeFantasia, const QDate& inicio, const QDate& fim)
{
    QString nome = NomeSeguro(nomeFantasia.trimmed());
    if (nome.isEmpty())
        nome = S("EMPRESA");
    return S("XMLs_NFCE_%1_%2_%3.zip").arg(nome, inicio.toString(S("ddMMyyyy")), fim.toString(S("ddMMyyyy")));
}

// Entries are only registered inside the loop; libzip reads the source files when zip_close runs.
// The files must therefore still exist until this method returns, and Limpar may only run after
// it.
void TArquivosXMLNFCe::Compactar(const QString& arquivoZip, const QStringList& arquivos)
{
    int erro = 0;
    // ZIP_CREATE without truncation keeps an archive that already exists, along with its other
    // entries.
    zip_t* z = zip_open(QFile::encodeName(arquivoZip).constData(), ZIP_CREATE, &erro);
    if (!z) {
        // Without a handle there is nothing to ask for the error text, so it is built from the
        // code zip_open returned and released again.
        zip_error_t e;
        zip_error_init_with_code(&e, erro);
        const QString msg = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw std::runtime_error(S("Não foi possível abrir %1: %2").arg(arquivoZip, msg).toStdString());
    }
    // The text is copied before zip_discard because it belongs to the handle. Discarding drops
    // every pending change, so an archive that existed before keeps its earlier content.
    const auto falha = [&](const QString& oque) {
        const QString msg = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        throw std::runtime_error(S("Não foi possível compactar %1 (%2): %3").arg(arquivoZip, oque, msg).toStdString());
    };
    for (const QString& a : arquivos) {
        // Start 0 and length 0 select the whole file.
        zip_source_t* src = zip_source_file(z, QFile::encodeName(a).constData(), 0, 0);
        if (!src)
            falha(a);
        const QByteArray nome = QFileInfo(a).fileName().toUtf8();
        // The overwrite flag replaces an entry of the same name, so packing the same period again
        // does not fail on duplicates. The bare file name keeps local folders out of the archive.
        const zip_int64_t i = zip_file_add(z, nome.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            // The archive owns the source only once zip_file_add succeeds; after a failure the
            // caller still has to free it. Freeing it after a success would release it twice.
            zip_source_free(src);
            falha(a);
        }
        if (zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 0) < 0)
            falha(a);
    }
    // A failed close leaves the handle open, which is why falha can still read its error and
    // discard it.
    if (zip_close(z) < 0)
        falha(S("gravação"));
}

// The result of each removal is ignored, so a file that is already gone does not stop the rest.
void TArquivosXMLNFCe::Limpar(const QStringList& arquivos)
{
    for (const QString& a : arquivos)
        QFile::remove(a);
}

// The total is summed from the items that are not cancelled, since that is what the document's vNF
// is compared with. An unknown COO returns a record with only Coo filled; its empty key can never
// equal a 44-digit one, so Conferir refuses it.
TCupomImportacao TArquivosXMLNFCe::Cupom(int coo)
{
    TCupomImportacao c;
    c.Coo = coo;
    const auto rows = conexao_.rows(
        S("select C.CHAVENFCE, C.NUMERONFCE, C.SERIENFCE, E.CNPJ, (select coalesce(sum(I.VALOR_LIQ), 0) from "
          "CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL and coalesce(I.CANCELADO, 'N') <> 'S') as TOTAL "
          "from CF_CUPOM C left join CONTRIBUINTE E on E.ID = C.ID_CONTRIBUINTE where C.COO = :coo and C.SERIAL = :serial"),
        {{S("coo"), coo}, {S("serial"), serial_}});
    if (rows.empty())
        return c;
    const QSqlRecord& r = rows.front();
    c.Chave = r.value(S("CHAVENFCE")).toString().trimmed();
    c.Numero = r.value(S("NUMERONFCE")).toInt();
    c.Serie = r.value(S("SERIENFCE")).toInt();
    c.Cnpj = r.value(S("CNPJ")).toString();
    c.Total = r.value(S("TOTAL")).toDouble();
    return c;
}

// Checks run from cheap to costly and stop at the first mismatch, with the signature last. The
// output parameter is filled only after all of them hold, so a refusal leaves the caller's record
// untouched.
QString TArquivosXMLNFCe::Conferir(const QString& xml, const TCupomImportacao& cupom, TAutorizacaoImportada& a)
{
    kv::TKvNFe nfe;
    kv::TNotasFiscais& notas = nfe.NotasFiscais();
    try {
        notas.Clear();
        if (!notas.LoadFromString(xml, false) || notas.Count() < 1)
            return S("Arquivo XML Inválido");
    } catch (const std::exception&) {
        return S("Arquivo XML Inválido");
    }
    // The reader takes the first element of each name wherever it stands:
    // anything outside the authority's layout could stand in for a signed field.
    const QString fora = ForaDoLeiaute(xml);
    if (!fora.isEmpty())
        return S("a nota importada não está no leiaute de uma NFC-e autorizada (%1).").arg(fora);
    const kv::NotaFiscal& n = notas[0];
    const kv::TNFe& d = n.NFe();
    // The Id attribute carries the prefix "NFe" before the key, so both sides are reduced to
    // digits before they are compared. The length test also stops two empty keys from matching.
    const QString chave = kv::soDigitos(d.infNFe.ID);
    if (chave.size() != 44 || chave != kv::soDigitos(cupom.Chave))
        return S("a Chave da nota importada é diferente da nota selecionada.");
    if (kv::soDigitos(d.Emit.CNPJCPF) != kv::soDigitos(cupom.Cnpj))
        return S("o CNPJ do emitente da nota importada é diferente da nota selecionada.");
    if (d.Ide.nNF != cupom.Numero)
        return S("o Número da nota importada é diferente da nota selecionada.");
    if (d.Ide.serie != cupom.Serie)
        return S("a Série da nota importada é diferente da nota selecionada.");
    // Half a cent of tolerance absorbs the rounding of sums held as double: 10.00 against 10.004
    // passes, against 10.01 it is refused.
    if (std::fabs(d.Total.ICMSTot.vNF - cupom.Total) > 0.005)
        return S("o Valor Total da nota importada é diferente da nota selecionada.");
    // Authorised use (100) or authorised out of time (150); a denial or a
    // rejection also comes with a protocol.
    const kv::TProcNFe& p = d.procNFe;
    if (p.cStat != 100 && p.cStat != 150)
        return S("a nota importada não traz autorização de uso (cStat %1 %2).").arg(p.cStat).arg(p.xMotivo.trimmed());
    if (p.chNFe.trimmed() != chave)
        return S("o protocolo da nota importada é de outra chave (chNFe).");
    static const QRegularExpression quinzeDigitos(S("^[0-9]{15}$"));
    if (!quinzeDigitos.match(p.nProt.trimmed()).hasMatch())
        return S("o número do protocolo da nota importada é inválido (nProt).");
    // The protocol repeats the digest of the document it authorised. Requiring equality ties it to
    // this signature, and the empty test keeps two missing values from counting as a match.
    if (p.digVal.trimmed().isEmpty() || p.digVal.trimmed() != d.signature.DigestValue.trimmed())
        return S("o protocolo da nota importada não corresponde à sua assinatura (digVal).");
    // The identifier passed names the element the signature has to cover, built from the key
    // already compared with the coupon.
    const kv::TVerificacaoAssinatura v = kv::VerificarAssinaturaXml(xml, S("NFe") + chave);
    if (!v.Valida)
        return S("a assinatura da nota importada é inválida (%1: %2).").arg(v.Campo, v.Mensagem);
    a.Protocolo = p.nProt.trimmed();
    a.Xml = xml; // as read
    a.DataSaida = d.Ide.dSaiEnt;
    a.Mensagem = n.Msg();
    return {};
}

QString TArquivosXMLNFCe::MensagemImportada(const TAutorizacaoImportada& a)
{
    return S("XML importado com sucesso! Nota autorizada, protocolo: %1").arg(a.Protocolo);
}

// Walks the XML once with a stack of open elements. Only parents listed in the table have their
// children checked, by name, order and number; deeper elements just need the right namespace. The
// returned text is the offending name, which Conferir puts in its message.
QString TArquivosXMLNFCe::ForaDoLeiaute(const QString& xml)
{
    static const QString nfe = S("http://www.portalfiscal.inf.br/nfe");
    static const QString dsig = S("http://www.w3.org/2000/09/xmldsig#");
    // Element children each parent may hold, in order ('?' optional).
    static const QHash<QString, QStringList> filhos{
        {S("#"), {S("nfeProc")}},
        {S("nfeProc"), {S("NFe"), S("protNFe")}},
        {S("NFe"), {S("infNFe"), S("infNFeSupl?"), S("#Signature")}},
        {S("protNFe"), {S("infProt"), S("#Signature?")}},
    };
    QXmlStreamReader r(xml);
    struct Nivel {
        QString nome;
        int proximo = 0; // next expected child of a checked parent
    };
    // The bottom entry "#" stands for the document itself, so the root is checked like any other
    // child. It is never popped, which keeps pilha.last() valid.
    QList<Nivel> pilha{{S("#"), 0}};
    // Each call moves the parent's position forward and never back, so a repeated or misplaced
    // child is refused. In NFe, after infNFe the position is 1; a Signature then skips the
    // optional infNFeSupl and matches the third entry, and a second Signature finds the list used
    // up.
    const auto conferirFilho = [&](Nivel& pai, const QString& nome) {
        const auto it = filhos.constFind(pai.nome);
        if (it == filhos.cend())
            return true;
        while (pai.proximo < it->size()) {
            QString esperado = it->at(pai.proximo++);
            const bool opcional = esperado.endsWith(u'?');
            if (opcional)
                esperado.chop(1);
            if (esperado == nome)
                return true;
            if (!opcional)
                return false;
        }
        return false;
    };
    // Counts depth inside a signature: Signature, SignedInfo and Reference take it to 1, 2 and 3.
    // Only Signature itself goes on the stack, so the inner elements must be counted out again
    // before it is popped.
    int dentroAssinatura = 0; // what a signature holds is the signature check's
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (dentroAssinatura > 0) {
                ++dentroAssinatura;
                break;
            }
            const bool assinatura = r.namespaceUri() == dsig && r.name() == u"Signature";
            if (!assinatura && r.namespaceUri() != nfe)
                return r.qualifiedName().toString();
            const QString nome = assinatura ? S("#Signature") : r.name().toString();
            // conferirFilho accepts any child of a parent missing from the table, so a signature
            // needs this extra test: it may stand only where the table lists one.
            if ((assinatura && !filhos.value(pilha.last().nome).join(u' ').contains(nome))
                || !conferirFilho(pilha.last(), nome))
                return r.qualifiedName().toString();
            if (assinatura)
                dentroAssinatura = 1;
            pilha.append({nome, 0});
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (dentroAssinatura > 1) {
                --dentroAssinatura;
                break;
            }
            dentroAssinatura = 0;
            const Nivel n = pilha.takeLast();
            // On closing, whatever the parent still expects must be optional. An nfeProc that
            // closes after NFe alone stops at position 1 and returns "protNFe".
            const auto it = filhos.constFind(n.nome);
            if (it != filhos.cend())
                for (int i = n.proximo; i < it->size(); ++i)
                    if (!it->at(i).endsWith(u'?'))
                        return it->at(i).mid(it->at(i).startsWith(u'#') ? 1 : 0);
            break;
        }
        case QXmlStreamReader::Characters:
            if (r.isCDATA() && (dentroAssinatura > 0 || pilha.last().nome != u"qrCode"))
                return S("CDATA");
            break;
        case QXmlStreamReader::Comment:
            return S("comentário");
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return S("declaração");
        default:
            break;
        }
    }
    // Malformed or truncated text also ends the loop, because atEnd() turns true on an error; this
    // test tells it from a normal end.
    return r.hasError() ? S("XML") : QString();
}

// Expects values that Conferir filled. An invalid exit date is written as a typed null, and
// FLAG_ENVIAR is cleared in the same statement that sets the status, so the row never holds one
// without the other.
void TArquivosXMLNFCe::GravarAutorizacao(int coo, const TAutorizacaoImportada& a)
{
    kv::db::RowStatement u(S("CF_CUPOM"));
    u.set(S("PROTOCOLONFCE"), a.Protocolo)
        .set(S("XML_RETORNO"), a.Xml)
        .set(S("DATASAIDA"), a.DataSaida.isValid() ? QVariant(a.DataSaida) : QVariant(QMetaType(QMetaType::QDateTime)))
        .set(S("FLAG_RETORNO"), S("P"))
        .set(S("FLAG_ENVIAR"), QVariant(QMetaType(QMetaType::QString)))
        .set(S("MSG_RETORNO"), a.Mensagem)
        .set(S("STATUS"), S("AUTORIZADO"))
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial_)
        .where(S("ECF_TIPO"), S("NFC-E"));
    // The serial and ECF_TIPO are part of the condition, so a coupon of another station or type
    // matches no row and raises instead of passing unnoticed.
    if (u.update(conexao_) < 1)
        throw std::runtime_error("cupom não encontrado nesta estação");
}
