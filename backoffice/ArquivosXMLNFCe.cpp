#include "backoffice/ArquivosXMLNFCe.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <cmath>
#include <stdexcept>
#include <zip.h>

namespace {

QString digitos(const QString& t)
{
    QString r;
    for (const QChar c : t)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

} // namespace

TArquivosXMLNFCe::TArquivosXMLNFCe(kv::db::Connection& conexao, const QString& serial)
    : conexao_(conexao), serial_(serial)
{
}

QString TArquivosXMLNFCe::NomeSeguro(const QString& texto)
{
    // Accents dropped, anything but letters, digits and '-' becomes one '_'.
    QString r;
    for (const QChar c : texto.normalized(QString::NormalizationForm_D)) {
        if (c.isMark())
            continue;
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-'))
            r += c;
        else if (!r.endsWith(u'_'))
            r += u'_';
    }
    while (r.startsWith(u'_'))
        r.remove(0, 1);
    r.truncate(60);
    while (r.endsWith(u'_'))
        r.chop(1);
    return r;
}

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
        d.Cancelada = !x.value(S("PROTOCOLONFCECANCEL")).toString().trimmed().isEmpty();
        d.Xml = x.value(d.Cancelada ? S("XML_CANCELAMENTO") : S("XML_RETORNO")).toString();
        r.push_back(d);
    }
    return r;
}

QString TArquivosXMLNFCe::NomeArquivo(const TXmlNFCeDia& x)
{
    QString serial = NomeSeguro(x.Serial);
    if (serial.isEmpty())
        serial = S("SEMSERIE");
    return S("NFCE_%1_%2%3").arg(x.Numero).arg(serial, x.Cancelada ? S("-Cancelada.xml") : S(".xml"));
}

QStringList TArquivosXMLNFCe::GravarDia(const QString& pasta, const QDate& dia)
{
    QStringList r;
    for (const TXmlNFCeDia& x : Dia(dia)) {
        const QString nome = QDir(pasta).filePath(NomeArquivo(x));
        QFile f(nome);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(x.Xml.toUtf8()) < 0 || !f.flush())
            throw std::runtime_error(S("Não foi possível gravar %1: %2").arg(nome, f.errorString()).toStdString());
        f.close();
        r << nome;
    }
    return r;
}

QString TArquivosXMLNFCe::NomeArquivoZip(const QString& nomeFantasia, const QDate& inicio, const QDate& fim)
{
    QString nome = NomeSeguro(nomeFantasia.trimmed());
    if (nome.isEmpty())
        nome = S("EMPRESA");
    return S("XMLs_NFCE_%1_%2_%3.zip").arg(nome, inicio.toString(S("ddMMyyyy")), fim.toString(S("ddMMyyyy")));
}

void TArquivosXMLNFCe::Compactar(const QString& arquivoZip, const QStringList& arquivos)
{
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(arquivoZip).constData(), ZIP_CREATE, &erro);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, erro);
        const QString msg = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw std::runtime_error(S("Não foi possível abrir %1: %2").arg(arquivoZip, msg).toStdString());
    }
    const auto falha = [&](const QString& oque) {
        const QString msg = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        throw std::runtime_error(S("Não foi possível compactar %1 (%2): %3").arg(arquivoZip, oque, msg).toStdString());
    };
    for (const QString& a : arquivos) {
        zip_source_t* src = zip_source_file(z, QFile::encodeName(a).constData(), 0, 0);
        if (!src)
            falha(a);
        const QByteArray nome = QFileInfo(a).fileName().toUtf8();
        const zip_int64_t i = zip_file_add(z, nome.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(src);
            falha(a);
        }
        if (zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 0) < 0)
            falha(a);
    }
    if (zip_close(z) < 0)
        falha(S("gravação"));
}

void TArquivosXMLNFCe::Limpar(const QStringList& arquivos)
{
    for (const QString& a : arquivos)
        QFile::remove(a);
}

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
    const kv::NotaFiscal& n = notas[0];
    const kv::TNFe& d = n.NFe();
    const QString chave = digitos(d.infNFe.ID);
    if (chave.size() != 44 || chave != digitos(cupom.Chave))
        return S("a Chave da nota importada é diferente da nota selecionada.");
    if (digitos(d.Emit.CNPJCPF) != digitos(cupom.Cnpj))
        return S("o CNPJ do emitente da nota importada é diferente da nota selecionada.");
    if (d.Ide.nNF != cupom.Numero)
        return S("o Número da nota importada é diferente da nota selecionada.");
    if (d.Ide.serie != cupom.Serie)
        return S("a Série da nota importada é diferente da nota selecionada.");
    if (std::fabs(d.Total.ICMSTot.vNF - cupom.Total) > 0.005)
        return S("o Valor Total da nota importada é diferente da nota selecionada.");
    if (d.procNFe.nProt.trimmed().isEmpty() || digitos(d.procNFe.chNFe) != chave)
        return S("a nota importada não traz o protocolo de autorização.");
    a.Protocolo = d.procNFe.nProt.trimmed();
    a.Xml = xml; // as read
    a.DataSaida = d.Ide.dSaiEnt;
    a.Mensagem = n.Msg();
    return {};
}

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
    if (u.update(conexao_) < 1)
        throw std::runtime_error("cupom não encontrado nesta estação");
}
