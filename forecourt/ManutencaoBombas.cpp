/*
 * Looks up a nozzle, checks an intervention record, stores it and composes its receipt. Gravar
 * does no checking of its own, so Validar has to come first and return an empty text. The receipt
 * methods are static and work from the record alone, without reading the database.
 */
#include "forecourt/ManutencaoBombas.h"

#include "core/uFuncoes.h"
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"

#include <QSqlRecord>

namespace {

// The totalizer as the receipt marker writes it: "###,###,##0.000" with the
// thousands dots removed, zero-padded on the left to 10 characters, never cut.
QString encerranteMarcador(double v)
{
    // For example, 12345.678 is formatted as 12.345,678, becomes 12345,678 without the dot and is
    // padded to 012345,678.
    QString t = kv::formatFloat(S("###,###,##0.000"), v);
    t.remove(QLatin1Char('.'));
    return TExec::AjustaEsquerda(t, 10, QLatin1Char('0'));
}
} // namespace

TManutencaoBombas::TManutencaoBombas(kv::db::Connection& loja, int empresa)
    : loja_(loja)
    , empresa_(empresa)
{
}

std::optional<TBicoManutencao> TManutencaoBombas::Bico(const QString& nrbico) const
{
    // The company is part of the key here, so another company's nozzle with the same number is not
    // found. Columns are read by position in the select order.
    const auto linhas = loja_.rows(
        S("select NRBICO, NRBOMBA, NRTANQUE, NRBICO_CONCENTRADOR, ENCERRANTE_BLOQ, MIL from BICOS "
          "where upper(NRBICO) = upper(:b) and ID_CONTRIBUINTE = :e"),
        {{S("b"), nrbico.trimmed()}, {S("e"), empresa_}});
    if (linhas.empty())
        return std::nullopt;
    const QSqlRecord& r = linhas.front();
    TBicoManutencao b;
    b.nrbico = r.value(0).toString();
    b.nrbomba = r.value(1).toString();
    b.nrtanque = r.value(2).toString();
    b.concentrador = r.value(3).toString();
    b.encerranteBloq = r.value(4).toDouble();
    b.mil = r.value(5).toInt();
    return b;
}

// Stops at the first problem, so the operator gets one message at a time; the database is asked
// about the nozzle only once the field is known to be filled.
QString TManutencaoBombas::Validar(const TRegistroManutencao& r) const
{
    if (r.bico.trimmed().isEmpty())
        return S("Informe o bico.");
    if (!Bico(r.bico))
        return S("Bico não encontrado!");
    if (!r.data.isValid())
        return S("Informe uma data de substituição válida.");
    if (!r.hora.isValid())
        return S("Informe uma hora de substituição válida (hh:mm).");
    if (r.motivo.trimmed().isEmpty())
        return S("Informe o motivo da substituição.");
    if (r.ei < 0 || r.ef < 0)
        return S("Os encerrantes não podem ser negativos.");
    // Written as "not below" so that a value that is not a number is refused too; it would pass
    // the negative test above.
    if (!(r.ei < ProtocoloAutomacao::kLimiteEncerrante) || !(r.ef < ProtocoloAutomacao::kLimiteEncerrante))
        return S("Encerrante acima do limite de um encerrante (999.999.999.999,999).");
    return {};
}

void TManutencaoBombas::Gravar(const TRegistroManutencao& r)
{
    // The insert and the release of the nozzle share this transaction, so a failure in either
    // keeps the nozzle blocked and leaves no row.
    kv::db::Transaction t(loja_);
    kv::db::RowStatement(S("CF_BOMBAS"))
        .set(S("TANQUE"), r.tanque)
        .set(S("BICO"), r.bico)
        .set(S("BOMBA"), r.bomba)
        .set(S("DATA"), r.data)
        .set(S("HORA"), QDateTime(r.data, r.hora))
        .set(S("MOTIVO"), r.motivo)
        .set(S("CNPJ_TEC"), r.cnpjTecnico)
        .set(S("CPF_TEC"), r.cpfTecnico)
        .set(S("LACRE_ANTES"), r.lacreAnterior)
        .set(S("LACRE"), r.lacreNovo)
        .set(S("EI"), r.ei)
        .set(S("EF"), r.ef)
        .set(S("JUSTIFICATIVA"), r.justificativa)
        .set(S("MEDIDAS"), r.medidas)
        .insert(loja_);
    // The nozzle is compared exactly here, so r.bico must hold the number as BICOS stores it.
    loja_.execute(S("update BICOS set FLAG_BLOQ = null where NRBICO = :b and ID_CONTRIBUINTE = :e"),
                  {{S("b"), r.bico}, {S("e"), empresa_}});
    t.commit();
}

QString TManutencaoBombas::Marcador(const QString& bico, double ei, double ef)
{
    // Takes two characters after the first one: nozzle "001" gives "#DE:B01".
    return S("#DE:B") + bico.mid(1, 2) + S(" EI") + encerranteMarcador(ei) + S(" EF") + encerranteMarcador(ef);
}

QStringList TManutencaoBombas::Comprovante(const TRegistroManutencao& r, const QString& dataTexto, const QString& horaTexto)
{
    // Typed and stored texts print as text: a tag in them drives nothing.
    const auto t = [](const QString& v) { return TKvPosPrinter::EscaparTexto(v); };
    // The marker is escaped as well, because it contains characters of the nozzle text.
    return {S("DESCONTINUIDADE DE ENCERRANTES"),
            QString(),
            S("Numero da Bomba: ") + t(r.bomba),
            S("Numero da Bico: ") + t(r.bico),
            S("Data Ocorrencia: ") + t(dataTexto),
            S("Hora Ocorrencia: ") + t(horaTexto),
            S("Motivo Ocorrencia: ") + t(r.motivo),
            S("Justificativa Ocorrencia: ") + t(r.justificativa),
            S("Medidas Adotadas: ") + t(r.medidas),
            QString(),
            t(Marcador(r.bico, r.ei, r.ef))};
}
