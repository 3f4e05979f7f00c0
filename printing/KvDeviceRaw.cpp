/*
 * Prints by handing raw bytes to CUPS, one job per send, and finds the queue by name in the list
 * from TKvDevice::ImpressorasInstaladas. Connecting only proves that the port names a known
 * printer; no connection stays open, and EnviaString resolves the name again before it opens its
 * own HTTP connection. The source of the default queue is a function shared by all instances, used
 * when the port is "*".
 */
#include "printing/KvDeviceRaw.h"

#include <cups/cups.h>

namespace {

std::function<QString()>& impressoraPadrao()
{
    static std::function<QString()> f = &TKvDeviceRaw::ImpressoraPadraoSpooler;
    return f;
}

QString nomeSemPrefixo(const QString& porta)
{
    return porta.startsWith(u"RAW:", Qt::CaseInsensitive) ? porta.mid(4) : porta;
}

// The spooler's destinations, freed on every path.
struct Destinos {
    cups_dest_t* lista = nullptr;
    int n = 0;
    Destinos() { n = cupsGetDests2(CUPS_HTTP_DEFAULT, &lista); }
    ~Destinos() { cupsFreeDests(n, lista); }
    Destinos(const Destinos&) = delete;
    Destinos& operator=(const Destinos&) = delete;
};

} // namespace

QStringList TKvDeviceRaw::ImpressorasSpooler()
{
    Destinos d;
    QStringList r;
    // An instance is a second set of options on the same queue, so skipping it lists each queue
    // name once.
    for (int i = 0; i < d.n; ++i)
        if (!d.lista[i].instance)
            r << QString::fromUtf8(d.lista[i].name);
    return r;
}

QString TKvDeviceRaw::ImpressoraPadraoSpooler()
{
    Destinos d;
    for (int i = 0; i < d.n; ++i)
        if (d.lista[i].is_default)
            return QString::fromUtf8(d.lista[i].name);
    return {};
}

void TKvDeviceRaw::setImpressoraPadrao(std::function<QString()> f)
{
    impressoraPadrao() = f ? std::move(f) : &TKvDeviceRaw::ImpressoraPadraoSpooler;
}

int TKvDeviceRaw::GetLabelPrinterIndex(const QString& nome) const
{
    const QStringList lista = TKvDevice::ImpressorasInstaladas();
    for (int i = 0; i < lista.size(); ++i)
        if (lista[i].compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Raises instead of returning -1 when no printer fits. A full name, compared without regard to
// case, wins over a share name.
int TKvDeviceRaw::GetPrinterIndex() const
{
    GravaLog("GetPrinterIndex");
    const QString nome = nomeSemPrefixo(fpPorta);
    const QStringList lista = TKvDevice::ImpressorasInstaladas();
    int idx = -1;
    if (nome != u"*") {
        idx = GetLabelPrinterIndex(nome);
        // A shared printer \\server\share is also found by its share name.
        for (int i = 0; idx < 0 && i < lista.size(); ++i) {
            const QString& p = lista[i];
            if (!p.startsWith(u"\\\\"))
                continue;
            // For \\server\share the search starts after the two leading slashes and finds the one
            // at 8, so the name compared is what follows from 9, "share".
            const qsizetype barra = p.indexOf(u'\\', 2);
            if (barra > 0 && p.mid(barra + 1).compare(nome, Qt::CaseInsensitive) == 0)
                idx = i;
        }
        if (idx < 0)
            DoException(EKvDeviceError(QStringLiteral("Impressora não encontrada [%1]").arg(nome)));
    } else {
        if (lista.isEmpty())
            DoException(EKvDeviceError(QStringLiteral("Erro Nenhuma impressora Padrão foi detectada")));
        // An unknown or missing default gives -1, which becomes 0: the first printer in the list
        // is used.
        idx = std::max(0, GetLabelPrinterIndex(impressoraPadrao()()));
    }
    GravaLog("  " + QByteArray::number(idx));
    return idx;
}

void TKvDeviceRaw::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    GetPrinterIndex();
}

void TKvDeviceRaw::AcharPortasRAW(QStringList& lista) const
{
    for (const QString& p : TKvDevice::ImpressorasInstaladas())
        lista << QStringLiteral("RAW:") + p;
}

void TKvDeviceRaw::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceRaw.EnviaStringWindows");
    const QString nome = TKvDevice::ImpressorasInstaladas().value(GetPrinterIndex());
    const QByteArray fila = nome.toUtf8();
    const QByteArray documento = fpOwner->NomeDocumento().toUtf8();

    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http)
        DoException(EKvDeviceError(QStringLiteral("Impressora não encontrada [%1]").arg(nome)));
    // The spooler's answer to every step is looked at: a refused job is an
    // error for the caller, never a receipt that silently did not print.
    QString erro;
    const int job = cupsCreateJob(http, fila.constData(), documento.constData(), 0, nullptr);
    if (job <= 0) {
        erro = QString::fromUtf8(cupsLastErrorString());
    } else {
        const bool iniciou = cupsStartDocument(http, fila.constData(), job, documento.constData(), CUPS_FORMAT_RAW,
                                               1) == HTTP_STATUS_CONTINUE;
        bool ok = iniciou &&
                  cupsWriteRequestData(http, data.constData(), size_t(data.size())) == HTTP_STATUS_CONTINUE;
        // A started document is finished even if the write failed, to complete the request on this
        // connection. The finish call stands left of && so that an earlier failure cannot skip it.
        if (iniciou)
            ok = cupsFinishDocument(http, fila.constData()) <= IPP_STATUS_OK_CONFLICTING && ok;
        if (!ok) {
            erro = QString::fromUtf8(cupsLastErrorString());
            // Cancelling takes back the job already created, so a partly sent receipt does not
            // wait in the queue. The error text is read first because this call can replace it.
            cupsCancelJob2(http, fila.constData(), job, 0);
        }
    }
    // Closed before raising, since the exception would skip a later close.
    httpClose(http);
    if (!erro.isEmpty() || job <= 0)
        DoException(EKvDeviceError(QStringLiteral("Impressora %1 recusou o trabalho: %2").arg(nome, erro)));
}
