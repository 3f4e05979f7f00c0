#include "sale/DiarioVenda.h"

#include "platform/DataSet.h"

#include <QtEndian>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

namespace {

// zlib's CRC-32, as the dataset files use.
quint32 crcRegistro(const char* p, qsizetype n)
{
    return quint32(::crc32(0L, reinterpret_cast<const Bytef*>(p), uInt(n)));
}

constexpr qsizetype kCabecalho = 8;
// Far above any sale; a length beyond it is damage, not a record.
constexpr quint32 kMaiorRegistro = 64u * 1024 * 1024;

bool sincronizar(QFile& f)
{
    if (!f.flush())
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    return ::fdatasync(f.handle()) == 0;
#endif
}

} // namespace

TDiarioVenda::TDiarioVenda(QString caminho) : caminho_(std::move(caminho)), arquivo_(caminho_) {}

TDiarioVenda::~TDiarioVenda() = default;

void TDiarioVenda::falhar(const QString& oque) const
{
    throw kv::DataSetError(
        QStringLiteral("Não foi possível %1 o espelho da venda %2: %3").arg(oque, caminho_, arquivo_.errorString()));
}

std::vector<QByteArray> TDiarioVenda::Registros(const QByteArray& conteudo, qint64* valido)
{
    std::vector<QByteArray> r;
    qsizetype pos = 0;
    // Through a view, not constData(): GCC follows constData()'s one-byte
    // fallback for an empty array into the reads below and warns, although
    // the loop never runs then.
    const char* base = QByteArrayView(conteudo).data();
    while (conteudo.size() - pos >= kCabecalho) {
        const quint32 tamanho = qFromLittleEndian<quint32>(base + pos);
        const quint32 soma = qFromLittleEndian<quint32>(base + pos + 4);
        if (tamanho > kMaiorRegistro || conteudo.size() - pos - kCabecalho < qsizetype(tamanho))
            break;
        const char* dados = base + pos + kCabecalho;
        if (crcRegistro(dados, tamanho) != soma)
            break;
        r.emplace_back(dados, qsizetype(tamanho));
        pos += kCabecalho + tamanho;
    }
    if (valido)
        *valido = pos;
    return r;
}

std::vector<QByteArray> TDiarioVenda::Ler()
{
    arquivo_.close();
    QFile f(caminho_);
    if (!f.exists()) {
        conferido_ = true;
        return {};
    }
    if (!f.open(QIODevice::ReadOnly))
        throw kv::DataSetError(
            QStringLiteral("Não foi possível ler o espelho da venda %1: %2").arg(caminho_, f.errorString()));
    const QByteArray conteudo = f.readAll();
    f.close();
    qint64 valido = 0;
    std::vector<QByteArray> r = Registros(conteudo, &valido);
    if (valido < conteudo.size() && !QFile::resize(caminho_, valido))
        throw kv::DataSetError(
            QStringLiteral("Não foi possível reparar o espelho da venda %1").arg(caminho_));
    conferido_ = true;
    return r;
}

void TDiarioVenda::abrir()
{
    if (arquivo_.isOpen())
        return;
    if (!conferido_)
        Ler(); // a broken tail left by a stop goes before anything follows it
    if (!arquivo_.open(QIODevice::WriteOnly | QIODevice::Append))
        falhar(QStringLiteral("abrir"));
}

void TDiarioVenda::Acrescentar(const std::vector<QByteArray>& registros)
{
    abrir();
    QByteArray bloco;
    for (const QByteArray& registro : registros) {
        char cabecalho[kCabecalho];
        qToLittleEndian<quint32>(quint32(registro.size()), cabecalho);
        qToLittleEndian<quint32>(crcRegistro(registro.constData(), registro.size()), cabecalho + 4);
        bloco.append(cabecalho, kCabecalho);
        bloco += registro;
    }
    const qint64 antes = arquivo_.size();
    if (arquivo_.write(bloco) != bloco.size() || !sincronizar(arquivo_)) {
        // Whatever part went out is taken back, or the next record would
        // follow a broken one and be lost with it.
        const QString erro = arquivo_.errorString();
        arquivo_.close();
        QFile::resize(caminho_, antes);
        throw kv::DataSetError(
            QStringLiteral("Não foi possível gravar o espelho da venda %1: %2").arg(caminho_, erro));
    }
}

void TDiarioVenda::Esvaziar()
{
    abrir();
    if (!arquivo_.resize(0) || !sincronizar(arquivo_))
        falhar(QStringLiteral("esvaziar"));
}
