/*
 * Draws station serials, finds the one in use and claims it in the ECF table, where ESTACAO names
 * the holder. The claim compares identities as plain text, so IdentidadeEstacao has to give the
 * same text at every start. Registration reads, writes under a condition and reads again: when two
 * stations race, the stored row decides and the other one gets ESerialEmUso.
 */
#include "core/SerialEstacao.h"

#include "core/ArquivosEstacao.h"
#include "platform/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QSysInfo>

namespace kv::estacao {

QString NovoSerial()
{
    // The mask keeps 48 bits, exactly 12 hex digits; a small number is padded, so 0xAB gives
    // PDV-0000000000AB.
    const quint64 n = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    return QStringLiteral("PDV-") + QStringLiteral("%1").arg(n, 12, 16, QLatin1Char('0')).toUpper();
}

QString SerialDaEstacao(kv::db::Connection& loja, const QString& pasta)
{
    const QString proprio = kv::config::TArquivoEstacao(kv::config::Arquivo::Params, pasta)
                                .Texto(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"))
                                .trimmed();
    if (!proprio.isEmpty())
        return proprio;
    return loja.scalar(QStringLiteral("select SERIAL from CHAVES")).toString().trimmed();
}

QString IdentidadeEstacao(const QString& pasta)
{
    const QFileInfo f(pasta);
    // The canonical path resolves links, so two routes to one folder give one identity. It is
    // empty for a folder that does not exist, hence the absolute path as second choice.
    const QString caminho = f.canonicalFilePath().isEmpty() ? f.absoluteFilePath() : f.canonicalFilePath();
    // Renaming the host or moving the folder changes this text, and a serial claimed before then
    // counts as another station's.
    return (QSysInfo::machineHostName() + QLatin1Char(':') + QDir::cleanPath(caminho)).left(200);
}

namespace {

// A missing row and a row with a blank ESTACAO both return empty text; existe tells them apart.
QString dono(kv::db::Connection& loja, const QString& serial, bool* existe)
{
    const auto rows = loja.rows(QStringLiteral("select ESTACAO from ECF where SERIAL = :serial"),
                                {{QStringLiteral("serial"), serial}});
    *existe = !rows.empty();
    return rows.empty() ? QString() : rows.front().value(0).toString();
}

} // namespace

void RegistrarSerial(kv::db::Connection& loja, const QString& serial, const QString& identidade, const QDateTime& agora)
{
    if (serial.isEmpty())
        return;
    const kv::db::Params chave{{QStringLiteral("serial"), serial}, {QStringLiteral("estacao"), identidade}};
    bool existe = false;
    QString atual = dono(loja, serial, &existe);
    if (!existe) {
        try {
            loja.execute(QStringLiteral("insert into ECF (SERIAL, DATA_SB, VERSAO_SB, MODELO, TIPO, ECF_CAIXA, ECF_LOJA, ESTACAO) "
                                        "values (:serial, :data, '1.0.0', '', 'NFC-E', 1, '1', :estacao)"),
                         {{QStringLiteral("serial"), serial},
                          {QStringLiteral("data"), QDateTime(agora.date(), QTime())},
                          {QStringLiteral("estacao"), identidade}});
            return;
        } catch (const kv::db::DbError&) {
            // Another station registered the same serial at the same moment:
            // the row it wrote decides.
            atual = dono(loja, serial, &existe);
            // Still no row means the insert failed for a reason other than a duplicate, so the
            // error goes on to the caller.
            if (!existe)
                throw;
        }
    }
    if (atual.isEmpty()) {
        // A row from before stations were told apart: the first to start claims it.
        loja.execute(QStringLiteral("update ECF set ESTACAO = :estacao where SERIAL = :serial and "
                                    "coalesce(ESTACAO, '') = ''"),
                     chave);
        // The update repeats the blank test in its where clause, so the slower of two claimants
        // changes nothing and learns the winner here.
        atual = dono(loja, serial, &existe);
    }
    if (atual != identidade)
        throw ESerialEmUso(QStringLiteral("O serial %1 já pertence a outra estação desta loja (%2). Cada estação "
                                          "precisa de um serial próprio: configure esta com \"kv-station init\".")
                               .arg(serial, atual)
                               .toStdString());
}

} // namespace kv::estacao
