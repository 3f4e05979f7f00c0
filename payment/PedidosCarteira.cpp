/*
 * Talks JSON to the wallet gateway, with each request passing through Enviar, which adds the token
 * and time limit and turns a failed exchange into an exception. Criar and Status read their
 * answers through Objeto, which accepts nothing but a JSON object; Carteiras parses its answer
 * separately because it picks a member by position. The id that Criar returns is what Status and
 * Cancelar expect. Only the address, token and timeout are kept between calls.
 */
#include "payment/PedidosCarteira.h"

#include "core/ErroOperador.h"
#include "platform/HttpTransport.h"
#include "platform/Texto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {
// Halves round away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
double Dois(double v) { return std::round(v * 100.0) / 100.0; }
QString Curto(double v, QChar decimal)
{
    // Fifteen significant digits hide binary noise (0.1 + 0.2 gives "0.3") and drop trailing
    // zeros, so 5.50 gives "5.5" and 10.0 gives "10".
    QString t = QString::number(v, 'g', 15);
    return decimal == u'.' ? t : t.replace(u'.', decimal);
}
QJsonObject Objeto(const QByteArray& corpo)
{
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(corpo, &e);
    // A parse error leaves a null document, so this one test refuses both malformed text and a
    // valid array.
    if (!d.isObject())
        throw EKvException(S("Resposta inválida da carteira digital"));
    return d.object();
}
} // namespace

TPedidosCarteira::TPedidosCarteira(const QString& url, const QString& token, int tempoMs)
    : url_(url.trimmed())
    , token_(token)
    , tempoMs_(tempoMs)
{
    // The request paths begin with a slash, so an address ending in "/api//" is cut to "/api" and
    // joins as "/api/order".
    while (url_.endsWith(u'/'))
        url_.chop(1);
}

QByteArray TPedidosCarteira::Enviar(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo)
{
    // The bearer token goes only over TLS.
    if (!url_.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EKvException(S("O endereço da carteira deve usar HTTPS"));
    kv::HttpRequest r;
    r.method = metodo;
    r.url = url_ + caminho;
    r.headers = {{"Authorization", ("Bearer " + token_).toUtf8()}, {"Accept", "application/json"}};
    if (!corpo.isEmpty()) {
        r.headers.append(kv::HttpHeader{"Content-Type", "application/json"});
        r.body = corpo;
    }
    kv::HttpOptions o;
    o.timeoutMs = tempoMs_;
    const kv::HttpResponse resp = kv::httpPerform(r, o);
    // Callers go on only when an exchange succeeded; Cancelar, which ignores the body, has no
    // other sign of failure.
    if (!resp.ok())
        throw EKvException(S("Sem resposta da carteira digital: ") + kv::textoErroOperador(resp.errorText));
    return resp.body;
}

QStringList TPedidosCarteira::Carteiras()
{
    // Accented letters become "?" as the list shows them.
    const QByteArray bruto = Enviar("GET", S("/wallets"));
    std::string ascii;
    // One "?" stands for each UTF-16 unit, so "é" gives one and a character outside the basic
    // plane gives two.
    for (QChar c : QString::fromUtf8(bruto))
        ascii.push_back(c.unicode() < 128 ? char(c.unicode()) : '?');
    // With exceptions off, bad text yields a discarded value. The contains test must come before
    // the indexing, because reading an absent key of a const object is undefined.
    const auto j = nlohmann::ordered_json::parse(ascii, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("wallets") || !j["wallets"].is_array())
        throw EKvException(S("Resposta inválida da carteira digital"));
    QStringList r;
    for (const auto& w : j["wallets"]) {
        // The fourth member, whatever its name (the members keep their order).
        if (!w.is_object() || w.size() < 4)
            continue;
        auto it = w.begin();
        std::advance(it, 3);
        // A string is taken without its quotes, any other value as its JSON text: 7 gives "7" and
        // null gives "null".
        r << (it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump()));
    }
    return r;
}

QByteArray TPedidosCarteira::EscaparJSON(const QByteArray& json)
{
    QByteArray r;
    for (QChar c : QString::fromUtf8(json)) {
        if (c.unicode() > 127)
            r += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        else
            r += char(c.unicode());
    }
    return r;
}

QByteArray TPedidosCarteira::Corpo(const TPedidoCarteira& p, QChar decimal)
{
    // QJsonObject writes members sorted by name, which is the gateway's order.
    QJsonObject buyer{{S("cpf"), S("000.000.000-00")},
                      {S("email"), p.emailComprador},
                      {S("first_name"), S("Cliente")},
                      {S("last_name"), S("Cliente")},
                      {S("phone"), S("(81) 99999-9999")}};
    QJsonArray itens;
    // A partial payment ignores p.itens and sends one line priced at the total.
    if (!p.pagamentoTotal) {
        itens.append(QJsonObject{{S("item_title"), S("Pagamento Parcial em Carteira Digital")},
                                 {S("quantity"), 1},
                                 {S("unit_price"), Dois(p.total)}});
    } else {
        for (const TItemCarteira& i : p.itens) {
            // Both bico and bomba must be filled for the " LT " ending. The quantity sent stays 1
            // because unit_price is already the line's valorLiq; the real quantity shows only in
            // the title, for example "GASOLINA R$ 5,89 X 10,5 LT ".
            const bool combustivel = !i.bico.isEmpty() && !i.bomba.isEmpty();
            itens.append(QJsonObject{{S("item_title"), i.descricao + S(" R$ ") + Curto(i.valor, decimal) + S(" X ") +
                                                           Curto(i.qtd, decimal) + (combustivel ? S(" LT ") : S(" QTD "))},
                                     {S("quantity"), 1},
                                     {S("unit_price"), Dois(i.valorLiq)}});
        }
    }
    const QJsonObject o{{S("buyer"), buyer},       {S("callback_url"), p.urlRetorno}, {S("items"), itens},
                        {S("order_ref"), p.orderRef}, {S("total"), Dois(p.total)},   {S("wallet"), p.wallet}};
    return EscaparJSON(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QByteArray TPedidosCarteira::PngDoQrCode(const QString& qrCode)
{
    const QString prefixo = S("data:image/png;base64,");
    if (!qrCode.contains(S("data:image/png;base64")))
        return {};
    // The prefix is dropped by length, 22 characters including the comma.
    QString b64 = qrCode.mid(prefixo.size());
    b64.remove(u'\r').remove(u'\n');
    return QByteArray::fromBase64(b64.toLatin1());
}

TOrdemCarteira TPedidosCarteira::Criar(const TPedidoCarteira& p)
{
    const QJsonObject o = Objeto(Enviar("POST", S("/order"), Corpo(p)));
    TOrdemCarteira r;
    r.deepLink = o.value(S("deep_link")).toString();
    r.id = o.value(S("order_id")).toString();
    r.qrTexto = o.value(S("qr_code_text")).toString();
    r.png = PngDoQrCode(o.value(S("qr_code")).toString());
    // Only the id is indispensable, since later calls need it; the link, text and picture may be
    // empty. A numeric order_id also reads as empty here, because toString converts strings only.
    if (r.id.isEmpty())
        throw EKvException(S("A carteira digital não criou o pedido"));
    return r;
}

QString TPedidosCarteira::Status(const QString& id, QString* wallet)
{
    // Percent-encoding keeps the id within one path segment: "a/b" travels as "a%2Fb".
    const QJsonObject o =
        Objeto(Enviar("GET", S("/order/") + QString::fromLatin1(QUrl::toPercentEncoding(id))));
    const QJsonValue st = o.value(S("status"));
    if (!st.isString())
        throw EKvException(S("Resposta da carteira digital sem status"));
    // An answer that carries no order_id is accepted as being about the order asked for.
    if (const QString dela = o.value(S("order_id")).toString(); o.contains(S("order_id")) && dela != id)
        throw EKvPedidoAlheio(S("A carteira digital respondeu pelo pedido \"%1\" (status \"%2\") à consulta do pedido "
                                "\"%3\"; a resposta não vale para esta venda")
                                  .arg(dela, st.toString(), id));
    // Written only after the checks, so the caller's variable is untouched when an exception is
    // raised.
    if (wallet)
        *wallet = o.value(S("wallet")).toString();
    return st.toString();
}

void TPedidosCarteira::Cancelar(const QString& id)
{
    Enviar("DELETE", S("/order/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}
