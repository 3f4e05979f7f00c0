/*
 * Builds the '|'-separated command lines for the pump automation, sends them over the connected
 * client and interprets the replies. The static functions do the text work without touching the
 * channel; the sending methods join a line builder, canal_.request and a reply reader. Bad
 * arguments throw std::invalid_argument while the line is being built, before anything is sent.
 */
#include "forecourt/ProtocoloAutomacao.h"

#include "platform/BrNumbers.h"

#include <cmath>
#include <stdexcept>

namespace {
// Puts a separator before, between and after the fields: E, 3 and L become "|E|3|L|".
QString campos(std::initializer_list<QString> v)
{
    QString s = QStringLiteral("|");
    for (const QString& c : v)
        s += c + QLatin1Char('|');
    return s;
}

// Nozzle numbers and levels go into a '|'-separated line: a separator or a
// line break inside one would change the command.
QString campo(const QString& v)
{
    const QString t = v.trimmed();
    for (const QChar c : t)
        if (c == u'|' || c == u'\r' || c == u'\n')
            throw std::invalid_argument(QStringLiteral("Campo inválido para a automação: %1").arg(t).toStdString());
    return t;
}
} // namespace

QString ProtocoloAutomacao::FormatarPreco(double preco)
{
    // NaN and infinity have no digits to send, so they are stopped before formatting.
    if (!std::isfinite(preco))
        throw std::invalid_argument("Preço inválido para a automação");
    return kv::formatFloat(QStringLiteral("###,###,###0.000"), preco);
}

QString ProtocoloAutomacao::LinhaPreco(const QString& nrBico, double preco, const QString& decimais)
{
    return campos({QStringLiteral("P"), campo(nrBico), FormatarPreco(preco), campo(decimais)});
}

QString ProtocoloAutomacao::LinhaPrecoNivel(int nivel, const QString& nrBico, double preco, const QString& decimais)
{
    // The level takes the place of the "P" as first field, so level 2, nozzle 05, price 5.79 and
    // decimals 3 give "|2|05|5,790|3|".
    if (nivel != 1 && nivel != 2)
        throw std::invalid_argument(QStringLiteral("Nível de preço inválido: %1").arg(nivel).toStdString());
    return campos({QString::number(nivel), campo(nrBico), FormatarPreco(preco), campo(decimais)});
}

QString ProtocoloAutomacao::LinhaEncerrante(const QString& nrBicoConcentrador)
{
    return campos({QStringLiteral("E"), campo(nrBicoConcentrador), QStringLiteral("L")});
}

bool ProtocoloAutomacao::PrecoAceito(const QString& resposta)
{
    // Any other reply, an empty one included, counts as a refusal.
    return resposta.trimmed().toUpper() == QLatin1String("NONE");
}

double ProtocoloAutomacao::LerEncerrante(const QString& resposta, int mil)
{
    bool ok = false;
    const double v = kv::strToFloatBr(resposta, &ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return 0;
    // The millions are added only to a valid reading, so a missing one stays 0 whatever mil is. A
    // reading of 1234,5 with mil 2 gives 2001234.5.
    return v + double(mil) * 1000000.0;
}

QString ProtocoloAutomacao::Conexao() { return canal_.request(LinhaConexao()); }

ProtocoloAutomacao::TResultadoPreco ProtocoloAutomacao::EnviarPreco(const QString& nrBico, double preco,
                                                                    const QString& decimais)
{
    const QString r = canal_.request(LinhaPreco(nrBico, preco, decimais));
    return {PrecoAceito(r), r};
}

ProtocoloAutomacao::TResultadoPreco ProtocoloAutomacao::EnviarPrecoNivel(int nivel, const QString& nrBico, double preco,
                                                                         const QString& decimais)
{
    const QString r = canal_.request(LinhaPrecoNivel(nivel, nrBico, preco, decimais));
    return {PrecoAceito(r), r};
}

double ProtocoloAutomacao::LerEncerranteBico(const QString& nrBicoConcentrador, int mil)
{
    return LerEncerrante(canal_.request(LinhaEncerrante(nrBicoConcentrador)), mil);
}
