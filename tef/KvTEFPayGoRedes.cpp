/*
 * Parses a '|'-separated table of card networks and looks its rows up by number or by name. The
 * first lookup loads it, from the station file if that opens and otherwise from the embedded
 * resource; later lookups use the rows in memory. Changing the file name only marks the table as
 * not loaded, so the next lookup reads the new source. The table owns its rows, and pointers it
 * hands out die with the next Load.
 */
#include "tef/KvTEFPayGoRedes.h"

#include "tef/KvTEFComum.h"

#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QFile>

// Q_INIT_RESOURCE must be expanded outside any namespace, hence this wrapper at global scope.
static void initRecursosTef() { Q_INIT_RESOURCE(kvtef); }

namespace kv::tef {

namespace {

// Fields split at '|'; a field in double quotes may hold '|' ("" is one quote).
QStringList campos(const QString& linha)
{
    QStringList r;
    QString atual;
    bool aspas = false, inicio = true;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha[i];
        if (aspas) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote, a single one ends the quoted part:
                // 7|"A|B"|C gives 7, A|B and C.
                if (i + 1 < linha.size() && linha[i + 1] == QLatin1Char('"')) {
                    atual += c;
                    ++i;
                } else {
                    aspas = false;
                }
            } else {
                atual += c;
            }
        } else if (c == QLatin1Char('|')) {
            r << atual;
            atual.clear();
            inicio = true;
            // Leaves inicio true, so a quote opens a quoted part only as the first character of a
            // field.
            continue;
        } else if (c == QLatin1Char('"') && inicio) {
            aspas = true;
        } else {
            atual += c;
        }
        inicio = false;
    }
    r << atual;
    return r;
}

} // namespace

TKvTEFPayGoTabelaRedes::TKvTEFPayGoTabelaRedes(const QString& AFileName, const QString& AResourceName)
    : ResourceName(AResourceName.isEmpty() ? QStringLiteral("RedesPayGo") : AResourceName),
      fileName_(AFileName.isEmpty() ? kv::stationPath(QStringLiteral("RedesPayGo.txt")) : AFileName)
{
}

void TKvTEFPayGoTabelaRedes::setFileName(const QString& s)
{
    if (s == fileName_)
        return;
    // Checked before anything changes: a failed call keeps the old name and rows. An empty name
    // passes and makes Load use the resource.
    if (!s.isEmpty() && !QFile::exists(s))
        throw EKvTEFErro(QStringLiteral("Arquivo: %1 não encontrado").arg(s));
    fileName_ = s;
    carregada_ = false;
}

void TKvTEFPayGoTabelaRedes::Load()
{
    // Emptied first, so a failed Load leaves no rows and the next lookup tries again.
    redes_.clear();
    carregada_ = false;
    QByteArray dados;
    QFile arquivo(fileName_);
    if (!fileName_.isEmpty() && arquivo.exists() && arquivo.open(QIODevice::ReadOnly)) {
        dados = arquivo.readAll();
    } else {
        initRecursosTef();
        QFile recurso(QStringLiteral(":/kvtef/") + ResourceName);
        if (!recurso.open(QIODevice::ReadOnly))
            throw EKvTEFErro(QStringLiteral("Recurso não encontrado: ") + ResourceName);
        dados = recurso.readAll();
    }
    lerTexto(kv::decodeUtf8OrCp1252(dados));
    carregada_ = true;
}

void TKvTEFPayGoTabelaRedes::lerTexto(const QString& texto)
{
    for (QString linha : texto.split(QLatin1Char('\n'))) {
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
        if (linha.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = campos(linha);
        if (f.size() < 4)
            continue;
        bool ok = false;
        auto rede = std::make_unique<TKvTEFPayGoRede>();
        rede->Codigo = f[0].toInt(&ok);
        if (!ok)
            continue;
        rede->NomeTrad = f[1].trimmed();
        rede->NomePGWeb = f[2].trimmed();
        bool okSat = false;
        rede->CodSATCFe = f[3].toInt(&okSat);
        // An unreadable fiscal code becomes 999 and the row stays, while an unreadable Codigo
        // drops the row.
        if (!okSat)
            rede->CodSATCFe = 999;
        // A CNPJ goes into the fiscal card data as it stands: stray blanks in
        // the table (two built-in rows have them) are dropped.
        if (f.size() > 4)
            for (QChar c : f[4])
                if (!c.isSpace())
                    rede->CNPJ += c;
        redes_.push_back(std::move(rede));
    }
}

TKvTEFPayGoRede* TKvTEFPayGoTabelaRedes::Find(int codigo)
{
    if (!carregada_)
        Load();
    for (const auto& r : redes_)
        if (r->Codigo == codigo)
            return r.get();
    return nullptr;
}

TKvTEFPayGoRede* TKvTEFPayGoTabelaRedes::FindPGWeb(const QString& nome)
{
    if (!carregada_)
        Load();
    // NomePGWeb was trimmed when read, so outer blanks and case do not matter; the first match
    // wins.
    const QString n = nome.trimmed().toUpper();
    for (const auto& r : redes_)
        if (r->NomePGWeb.toUpper() == n)
            return r.get();
    return nullptr;
}

// The row must not be null, since the lookups dereference it.
int TKvTEFPayGoTabelaRedes::Add(std::unique_ptr<TKvTEFPayGoRede> rede)
{
    redes_.push_back(std::move(rede));
    return int(redes_.size()) - 1;
}

TKvTEFPayGoTabelaRedes& TabelaRedesPayGo()
{
    static TKvTEFPayGoTabelaRedes tabela;
    return tabela;
}

} // namespace kv::tef
