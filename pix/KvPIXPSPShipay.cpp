/*
 * Presents the Shipay order API behind the generic PIX endpoints "/cob" and "/pix". On the way out
 * the Alterar methods rewrite endpoint, path, query and body, turning a charge into an order; on
 * the way back ReceberResposta turns order JSON into charge, pix or refund JSON. Order links the
 * two halves: ConstruirOrderDaCobranca fills it and OrderCriadaParaCobranca reads buyer, total and
 * reference from it, so it must survive between them. The remaining methods call Shipay's own
 * endpoints directly through Enviar and leave the result in OrderCreated, OrderInfo or OrderList.
 */
#include "pix/KvPIXPSPShipay.h"

#include "pix/KvJSON.h"
#include "pix/KvPIXBRCode.h"
#include "pix/KvPIXBase.h"
#include "platform/Clock.h"

#include <QRegularExpression>

namespace {

// Turns a 36-character GUID into the 32 characters used as txid. AlterarParametrosPath recognises
// that length and puts the hyphens back.
QString semTraco(QString s) { return s.remove(QLatin1Char('-')); }

void info(TKvPIXInfoAdicionalArray& a, const QString& nome, const QString& valor)
{
    auto* i = a.New();
    i->Setnome(nome);
    i->Setvalor(valor);
}

// Computes the EAN-13 check digit. The argument must hold at least twelve digits, since the loop
// indexes them without a length check.
QString digitoEAN13(const QString& doze)
{
    int soma = 0;
    for (int i = 0; i < 12; ++i)
        soma += doze[i].digitValue() * (i % 2 == 0 ? 1 : 3);
    // The outer modulo covers a sum that is already a multiple of ten: for 30, 10 - 0 would give
    // the two-digit 10, and the result must be 0.
    return QString::number((10 - soma % 10) % 10);
}

// Expiry of an order without one: an hour after its creation.
void prazo(const QDateTime& criacao, QDateTime& expira, int& segundos)
{
    if (!expira.isValid())
        expira = criacao.addSecs(3600);
    // Created at 10:00 with expiry at 10:15 gives 900 seconds; without an expiry it gives 3600. If
    // the creation date is invalid too, secsTo yields 0. The expiry is a reference, so the default
    // also reaches the caller's variable.
    segundos = static_cast<int>(criacao.secsTo(expira));
}

} // namespace

TKvPIXStatusCobranca ShipayStatusParaCobranca(TShipayOrderStatus s)
{
    switch (s) {
    case spsPending:
    case spsPendingV:
        return stcATIVA;
    // A refunded order still maps to a concluded charge: in PIX the payment did complete, and
    // giving money back is recorded separately as a refund.
    case spsApproved:
    case spsRefunded:
    case spsRefundPending:
        return stcCONCLUIDA;
    case spsCancelled:
    case spsExpired:
        return stcREMOVIDA_PELO_PSP;
    default:
        return stcNENHUM;
    }
}

TKvPIXStatusDevolucao ShipayStatusParaDevolucao(TShipayOrderStatus s)
{
    switch (s) {
    // An approved order is paid with nothing returned, so seen as a refund it was not carried out.
    case spsApproved:
        return stdNAO_REALIZADO;
    case spsRefunded:
    case spsRefundPending:
        return stdDEVOLVIDO;
    case spsPartial_Refunded:
        return stdEM_PROCESSAMENTO;
    default:
        return stdNENHUM;
    }
}

TKvPSPShipay::TKvPSPShipay()
{
    fIsBacen = false;
    // Each charge message carries its own flag, so clearing fIsBacen alone would not change how
    // these objects behave.
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{&epCob().CobSolicitada, &epCob().CobGerada, &epCob().CobRevisada,
                                                                 &epCob().CobCompleta, &epCob().CobsConsultadas})
        s->SetIsBacen(false);
    // Translates the method for the generic endpoints: creating a charge becomes POST, PATCH on a
    // charge becomes DELETE, and PUT on "/pix", a refund, becomes DELETE too. Other combinations
    // pass unchanged. ReceberResposta tests for these translated methods, so both places change
    // together.
    QuandoAcessarEndPoint = [](const QString& ep, QString&, QString& metodo) {
        if (MesmoTexto(ep, "/cob")) {
            if (MesmoTexto(metodo, "POST") || MesmoTexto(metodo, "PUT"))
                metodo = QStringLiteral("POST");
            else if (MesmoTexto(metodo, "PATCH"))
                metodo = QStringLiteral("DELETE");
        } else if (MesmoTexto(ep, "/pix") && MesmoTexto(metodo, "PUT")) {
            metodo = QStringLiteral("DELETE");
        }
    };
    // The lambda captures this and is stored in the object itself, so a copied or moved client
    // would still call back into the old one.
    QuandoReceberRespostaEndPoint = [this](const QString& ep, const QString& url, const QString& metodo, int& rc, QByteArray& r) {
        ReceberResposta(ep, url, metodo, rc, r);
    };
}

QString TKvPSPShipay::URLProducao() const
{
    return fURLProducao.isEmpty() ? QStringLiteral("https://api.shipay.com.br") : fURLProducao;
}

QString TKvPSPShipay::URLSandBox() const
{
    return fURLSandBox.isEmpty() ? QStringLiteral("https://api-staging.shipay.com.br") : fURLSandBox;
}

// Everything other than ambProducao goes to the staging address, including any environment value
// added later.
QString TKvPSPShipay::ObterURLAmbiente(TKvPixCDAmbiente a) { return a == ambProducao ? URLProducao() : URLSandBox(); }

QString TKvPSPShipay::AlterarEndPoint(const QString& Method, const QString& EndPoint)
{
    const QString ep = EndPoint.trimmed();
    // The number of query parameters tells a single order from a search. A period query brings at
    // least inicio and fim, so two parameters select "/orders/list"; a lookup by id brings none
    // and selects "/order".
    const QString escolha = URLQueryParams().Count() < 2 ? QStringLiteral("/order") : QStringLiteral("/orders/list");
    if (MesmoTexto(ep, "/cob"))
        return escolha;
    if (MesmoTexto(ep, "/pix"))
        return MesmoTexto(Method, "PUT") || MesmoTexto(Method, "GET")
                   ? escolha
                   : QStringLiteral("/reconciliation/v2/pix-any-bank");
    // Shipay's own paths, such as "/order" or "/v1/wallets", come through here untouched, which
    // lets the direct operations share the same request route.
    return ep;
}

void TKvPSPShipay::AlterarParametrosPath(const QString& Method, const QString& EndPoint)
{
    // A reference to the live parameters: assigning to p changes the request being built.
    QStringList& p = URLPathParams();
    if (p.isEmpty())
        return;
    if (MesmoTexto(EndPoint, "/pix") && MesmoTexto(Method, "PUT")) {
        // A refund arrives with the payment id first and further segments after it. Just the id is
        // kept and "refund" is added, so {id, devolucao, x} becomes {id, refund}.
        p = QStringList{p.first(), QStringLiteral("refund")};
    } else if (MesmoTexto(EndPoint, "/pix") && MesmoTexto(Method, "GET")) {
        p = QStringList{p.first()};
    } else if (!MesmoTexto(Method, "POST") && !MesmoTexto(Method, "PUT")) {
        QStringList novos;
        for (const QString& v : std::as_const(p)) {
            // The revision segment of a charge path is left out, as the order is addressed by id
            // alone.
            if (v == QLatin1String("revisao"))
                continue;
            QString n = v;
            // A 32-character value on "/cob" is a txid made by semTraco and needs its GUID form
            // again. Ids on other endpoints stay as the caller gave them.
            if (MesmoTexto(EndPoint, "/cob") && v.size() == 32)
                n = FormatarGUID(v);
            if (n != v)
                RegistrarLog(QStringLiteral("Parametro(Path) alterado: %1 => %2").arg(v, n), 2);
            novos << n;
        }
        p = novos;
    } else {
        // A creation goes to the bare order endpoint, so a txid given in the path of a PUT must
        // not be appended to it.
        p.clear();
    }
}

void TKvPSPShipay::AlterarParametrosQuery(const QString&, const QString&)
{
    TKvQueryParams novos;
    for (const auto& [nome, valor] : URLQueryParams().Itens()) {
        const QString n = nome.toLower();
        QString novoNome, novoValor = valor;
        if (n == QLatin1String("inicio") || n == QLatin1String("fim")) {
            novoNome = n == QLatin1String("inicio") ? QStringLiteral("start_date") : QStringLiteral("end_date");
            // The date is parsed and written again without fraction or zone suffix, the same form
            // that GetOrdersList uses.
            novoValor = KvLerISODateTime(valor).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        } else if (n == QLatin1String("paginacao.paginaatual")) {
            novoNome = QStringLiteral("offset");
        } else if (n == QLatin1String("paginacao.itensporpagina")) {
            novoNome = QStringLiteral("limit");
        } else {
            // Parameters without a counterpart here are left out of the new set.
            continue;
        }
        RegistrarLog(QStringLiteral("Parametro(Query) alterado: %1 => %2").arg(nome + QLatin1Char('=') + valor,
                                                                            novoNome + QLatin1Char('=') + novoValor), 1);
        novos.SetValue(novoNome, novoValor);
    }
    // Replaces the parameters only if at least one was translated. GetOrdersList already sets
    // start_date and end_date, which match none of the names above; without this test its query
    // would be wiped.
    if (novos.Count() > 0)
        URLQueryParams() = novos;
}

void TKvPSPShipay::AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body)
{
    if (MesmoTexto(EndPoint, "/cob")) {
        // Creation turns the charge into an order. A removal needs no body, so the status JSON
        // that asked for it is dropped; other bodies stay as they are.
        if (MesmoTexto(Method, "POST") || MesmoTexto(Method, "PUT"))
            ConstruirOrderDaCobranca(Body);
        else if ((MesmoTexto(Method, "DELETE") || MesmoTexto(Method, "PATCH"))
                 && Body.contains(QByteArrayLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR")))
            Body.clear();
    } else if (MesmoTexto(EndPoint, "/pix") && (MesmoTexto(Method, "PUT") || MesmoTexto(Method, "DELETE"))) {
        // A refund request is reduced to its value, sent as "amount". RefundOrder builds its own
        // body on "/order" and does not pass through this branch.
        TKvPIXDevolucaoSolicitada d;
        d.SetAsJSON(QString::fromUtf8(Body));
        TKvJSONObject js;
        js.AddPair("amount", d.valor, true);
        Body = js.ToJSON().toUtf8();
    }
}

void TKvPSPShipay::ConstruirOrderDaCobranca(QByteArray& Body)
{
    // Starts clean so that no item, wallet or reference of an earlier charge leaks into this one.
    // The object stays filled afterwards for the conversion of the answer.
    Order.Clear();
    TKvPIXCobSolicitada cob;
    cob.SetAsJSON(QString::fromUtf8(Body));
    Order.buyer.name = cob.devedor.nome();
    // The CNPJ wins when it is present; otherwise the CPF is used, even if it is empty.
    Order.buyer.Setcpf_cnpj(cob.devedor.cnpj().isEmpty() ? cob.devedor.cpf() : cob.devedor.cnpj());
    Order.total = cob.valor.original;
    Order.Setpix_dict_key(cob.chave());
    if (auto* i = cob.infoAdicionais().Find(QStringLiteral("order_ref")))
        Order.order_ref = i->valor();
    if (auto* i = cob.infoAdicionais().Find(QStringLiteral("wallet")))
        Order.Setwallet(i->valor());
    // Items are looked up as item_1, item_2 and so on, and the first missing number ends the
    // search: with item_1 and item_3 only item_1 is sent.
    for (int n = 1;; ++n) {
        auto* i = cob.infoAdicionais().Find(QStringLiteral("item_%1").arg(n));
        if (!i)
            break;
        QMap<QString, QString> campos;
        for (const QString& linha : i->valor().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
            const int p = linha.indexOf(QLatin1Char('='));
            // Requires a name before the sign, so "=5" and lines without "=" are ignored. Only the
            // first "=" splits: "item_title=Kit A=B" gives the title "Kit A=B". A repeated name
            // keeps its last value.
            if (p > 0)
                campos[linha.left(p).trimmed()] = linha.mid(p + 1).trimmed();
        }
        auto* item = Order.items.New();
        item->ean = campos.value(QStringLiteral("ean"));
        item->item_title = campos.value(QStringLiteral("item_title"));
        item->sku = campos.value(QStringLiteral("sku"));
        bool ok = false;
        const int q = campos.value(QStringLiteral("quantity")).toInt(&ok);
        // A missing or unreadable quantity becomes 1, while a readable 0 is kept as 0.
        item->quantity = ok ? q : 1;
        item->unit_price = KvPixValorLeniente(campos.value(QStringLiteral("unit_price")));
    }
    // Runs before the checks and defaults below, so a reference, wallet or item set on Order at
    // this point is checked and not replaced by a default.
    if (QuandoEnviarOrder)
        QuandoEnviarOrder(Order);
    // Trimmed first, so a reference made of blanks counts as missing.
    Order.order_ref = Order.order_ref.trimmed();
    if (Order.order_ref.isEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("\"order_ref\" ou \"txid\" não informado")));
    // The comparison ignores case and keeps the suffix from being added twice: "123" becomes
    // "123-kv", while "123-KV" stays as it is.
    if (!Order.order_ref.toLower().contains(QLatin1String("-kv")))
        Order.order_ref += QStringLiteral("-kv");
    if (Order.wallet().isEmpty()) {
        // The wallet list is fetched once and reused until Clear. GetWallets runs its own request
        // over the shared HTTP state, so that state is reset before the order goes out.
        if (fWallets.IsEmpty()) {
            GetWallets();
            LimparHTTP();
        }
        if (fWallets.Count() == 1) {
            Order.Setwallet(fWallets[0]->wallet);
        } else {
            // With several wallets the first is the fallback and one named "pix" takes precedence.
            // GetWallets reports an error for an empty list, so index 0 exists here.
            QString escolhida = fWallets[0]->wallet;
            for (int i = 0; i < fWallets.Count(); ++i)
                if (fWallets[i]->wallet == QLatin1String("pix"))
                    escolhida = QStringLiteral("pix");
            Order.Setwallet(escolhida);
        }
    }
    if (Order.items.IsEmpty()) {
        auto* item = Order.items.New();
        item->sku = QStringLiteral("00001");
        // Builds twelve digits: 2, 00001 and 000000 make 200001000000. The 2 has weight 1 and the
        // 1 has weight 3, so the sum is 5, the check digit is 5 and the EAN is 2000010000005.
        const QString doze = QStringLiteral("2") + item->sku + QStringLiteral("000000");
        item->ean = doze + digitoEAN13(doze);
        item->item_title = QStringLiteral("Item Vendido");
        item->quantity = 1;
        // One unit at the full total, so the items still add up to the order's value.
        item->unit_price = Order.total;
    }
    Body = Order.AsJSON().toUtf8();
}

// ---------------------------------------------------------------- answers converted

QByteArray TKvPSPShipay::OrderCriadaParaCobranca(const QByteArray& Resposta, bool criacao)
{
    OrderCreated.SetAsJSON(QString::fromUtf8(Resposta));
    TKvPIXCobGerada c;
    // The creation moment is taken from the clock here, and the expiry in seconds is counted from
    // it.
    c.calendario.criacao = kv::clock().now();
    // Worked on as a copy, so the default expiry does not appear in OrderCreated as if Shipay had
    // sent it.
    QDateTime expira = OrderCreated.expiration_date;
    prazo(c.calendario.criacao, expira, c.calendario.expiracao);
    c.SettxId(semTraco(OrderCreated.order_id));
    c.status = ShipayStatusParaCobranca(OrderCreated.status);
    c.pixCopiaECola = OrderCreated.qr_code_text;
    if (!OrderCreated.pix_dict_key.isEmpty())
        c.Setchave(OrderCreated.pix_dict_key);
    // The txid has lost its hyphens, so the id is also kept in its original form for callers that
    // use the direct operations.
    info(c.infoAdicionais(), QStringLiteral("order_id"), OrderCreated.order_id);
    info(c.infoAdicionais(), QStringLiteral("wallet"), OrderCreated.wallet);
    if (OrderCreated.wallet == QLatin1String("pix")) {
        info(c.infoAdicionais(), QStringLiteral("pix_psp"), OrderCreated.pix_psp);
        // A code a payer's app would refuse is never shown.
        if (const QString erro = ValidarBRCode(OrderCreated.qr_code_text.trimmed()); !erro.isEmpty()) {
            RegistrarLog(erro);
            // A bad code stops a creation, since the charge could not be paid with it. For a
            // cancellation the code no longer matters, so it is just blanked and the answer is
            // still delivered.
            if (criacao)
                throw EKvPSPException(erro);
            c.pixCopiaECola.clear();
        } else {
            TKvPIXQRCodeDinamico qr;
            // The address inside the code supplies the charge's location.
            qr.SetAsString(OrderCreated.qr_code_text);
            c.location = qr.URL();
            c.loc.location = qr.URL();
            c.loc.tipoCob = tcoCob;
        }
    }
    // Buyer, total and reference come from Order, not from the answer, so they are right only
    // while Order still holds the same charge.
    c.devedor.Setnome(Order.buyer.name);
    // A CPF has 11 digits and a CNPJ 14, so a length below 12 selects the CPF. An empty document
    // also takes that branch.
    if (Order.buyer.cpf_cnpj().size() < 12)
        c.devedor.Setcpf(Order.buyer.cpf_cnpj());
    else
        c.devedor.Setcnpj(Order.buyer.cpf_cnpj());
    c.valor.original = Order.total;
    info(c.infoAdicionais(), QStringLiteral("order_ref"), Order.order_ref);
    return c.AsJSON().toUtf8();
}

QByteArray TKvPSPShipay::OrderInfoParaCobranca(const QByteArray& Resposta)
{
    OrderInfo.SetAsJSON(QString::fromUtf8(Resposta));
    TKvPIXCobCompleta c;
    c.calendario.criacao = OrderInfo.created_at;
    QDateTime expira = OrderInfo.expiration_date;
    prazo(OrderInfo.created_at, expira, c.calendario.expiracao);
    c.valor.original = OrderInfo.total_order;
    c.SettxId(semTraco(OrderInfo.order_id));
    c.status = ShipayStatusParaCobranca(OrderInfo.status);
    info(c.infoAdicionais(), QStringLiteral("order_id"), OrderInfo.order_id);
    info(c.infoAdicionais(), QStringLiteral("wallet"), OrderInfo.wallet);
    if (!OrderInfo.wallet_payment_id.isEmpty())
        info(c.infoAdicionais(), QStringLiteral("wallet_payment_id"), OrderInfo.wallet_payment_id);
    if (OrderInfo.wallet == QLatin1String("pix"))
        info(c.infoAdicionais(), QStringLiteral("pix_psp"), OrderInfo.pix_psp);
    // A payment id is the sign that the order was paid; without one the charge has no pix entry.
    // The entry keeps the order total as the original value and the amount actually paid as its
    // own value.
    if (!OrderInfo.wallet_payment_id.isEmpty()) {
        auto* p = c.pix.New();
        p->SetendToEndId(OrderInfo.wallet_payment_id);
        p->Settxid(OrderInfo.order_id);
        p->componentesValor().original.valor = OrderInfo.total_order;
        p->valor = OrderInfo.paid_amount;
        p->horario = OrderInfo.payment_date;
    }
    return c.AsJSON().toUtf8();
}

QByteArray TKvPSPShipay::OrderListaParaCobrancas(const QByteArray& Resposta)
{
    OrderList.SetAsJSON(QString::fromUtf8(Resposta));
    TKvPIXCobsConsultadas lista;
    // A count beyond the elements sent is not trusted.
    const int n = std::min(OrderList.count, OrderList.data.Count());
    for (int i = 0; i < n; ++i) {
        TShipayOrderData* d = OrderList.data[i];
        auto* c = lista.cobs.New();
        c->calendario.criacao = d->order_created_at;
        // The element's own expiry field is passed, so the one-hour default is also stored in
        // OrderList.
        prazo(d->order_created_at, d->order_expiration_date, c->calendario.expiracao);
        c->valor.original = d->total_order;
        c->SettxId(semTraco(d->order_id));
        c->status = ShipayStatusParaCobranca(d->status);
        info(c->infoAdicionais(), QStringLiteral("order_id"), d->order_id);
        if (!d->wallet_payment_id.isEmpty())
            info(c->infoAdicionais(), QStringLiteral("wallet_payment_id"), d->wallet_payment_id);
    }
    return lista.AsJSON().toUtf8();
}

QByteArray TKvPSPShipay::OrderParaPix(const QByteArray& Resposta)
{
    OrderInfo.SetAsJSON(QString::fromUtf8(Resposta));
    TKvPIX p;
    p.SetendToEndId(OrderInfo.wallet_payment_id);
    p.Settxid(semTraco(OrderInfo.order_id));
    p.valor = OrderInfo.paid_amount;
    // The refund entry is added just for these two statuses; for other statuses the pix goes out
    // without one.
    if (OrderInfo.status == spsRefunded || OrderInfo.status == spsPartial_Refunded) {
        auto* d = p.devolucoes().New();
        d->Setid(semTraco(OrderInfo.order_id));
        d->status = ShipayStatusParaDevolucao(OrderInfo.status);
        d->Setmotivo(OrderInfo.message);
    }
    return p.AsJSON().toUtf8();
}

QByteArray TKvPSPShipay::OrderListaParaPixs(const QByteArray& Resposta)
{
    OrderList.SetAsJSON(QString::fromUtf8(Resposta));
    TKvPIXConsultados lista;
    // A count of 50 with 20 elements reads 20, and a count of 10 with 20 elements reads 10.
    const int n = std::min(OrderList.count, OrderList.data.Count());
    for (int i = 0; i < n; ++i) {
        TShipayOrderData* d = OrderList.data[i];
        auto* p = lista.pix.New();
        p->SetendToEndId(d->wallet_payment_id);
        p->Settxid(semTraco(d->order_id));
        p->valor = d->total_order;
        p->horario = d->order_payment_date;
        p->SetinfoPagador(d->customer_name);
    }
    return lista.AsJSON().toUtf8();
}

QByteArray TKvPSPShipay::OrderParaDevolucao(const QByteArray& Resposta)
{
    OrderInfo.SetAsJSON(QString::fromUtf8(Resposta));
    // The answer must concern the order named in the path, or the refund would be credited to the
    // wrong one. The comparison uses the id as sent, hyphens included, and is skipped when the
    // path is empty.
    if (!URLPathParams().isEmpty() && URLPathParams().first().trimmed() != OrderInfo.order_id)
        DispararExcecao(EKvPixException(QStringLiteral("order_id diferente do informado")));
    TKvPIXDevolucao d;
    d.Setid(semTraco(OrderInfo.order_id));
    d.status = ShipayStatusParaDevolucao(OrderInfo.status);
    d.Setmotivo(OrderInfo.message);
    return d.AsJSON().toUtf8();
}

void TKvPSPShipay::ReceberResposta(const QString& ep, const QString& url, const QString& metodo, int& rc, QByteArray& r)
{
    // The endpoint argument still carries the generic name, so the final URL is what shows whether
    // AlterarEndPoint chose the list.
    const bool lista = url.contains(QLatin1String("/orders/list"));
    if (MesmoTexto(ep, "/pix")) {
        if (MesmoTexto(metodo, "GET") && rc == 200)
            r = lista ? OrderListaParaPixs(r) : OrderParaPix(r);
        else if (MesmoTexto(metodo, "DELETE") && rc == 200) {
            r = OrderParaDevolucao(r);
            // Shipay answers 200, while the PIX standard reports an accepted refund as 201, so the
            // code is changed along with the body.
            rc = 201;
        }
        return;
    }
    if (!MesmoTexto(ep, "/cob"))
        return;
    if (MesmoTexto(metodo, "POST") && (rc == 200 || rc == 201)) {
        r = OrderCriadaParaCobranca(r, true);
        rc = 201;
    } else if (MesmoTexto(metodo, "DELETE") && rc == 200) {
        r = OrderCriadaParaCobranca(r);
    } else if (MesmoTexto(metodo, "GET") && !lista) {
        // A 400 on a single order leads to one more attempt at the other address. Lists never get
        // here because of the condition above.
        if (rc == 400) {
            // Orders with a due date live under "/orderv".
            epCob().Clear();
            PrepararHTTP();
            ConfigurarAutenticacao(metodo, ep); // the retry needs the token too
            QString outra = url;
            // Turns ".../order/abc" into ".../orderv/abc" and leaves the id in place.
            outra.replace(QStringLiteral("/order"), QStringLiteral("/orderv"));
            QByteArray r2;
            int rc2 = 0;
            TransmitirHttp(metodo, outra, r2, rc2);
            // The second attempt replaces code and body whether or not it worked, so a failure is
            // reported as that attempt's. A 200 from either attempt is converted below.
            rc = rc2;
            r = r2;
        }
        if (rc == 200)
            r = OrderInfoParaCobranca(r);
    } else if (MesmoTexto(metodo, "GET") && rc == 200) {
        r = OrderListaParaCobrancas(r);
    }
}

void TKvPSPShipay::TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema)
{
    // Only replies with a "message" member are read in Shipay's form; the rest go to the base
    // handling.
    if (!RespostaHttp.contains("\"message\"")) {
        TKvPSP::TratarRetornoComErro(ResultCode, RespostaHttp, Problema);
        return;
    }
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(QString::fromUtf8(RespostaHttp)));
    Problema.Clear();
    Problema.status = js->GetAsInteger("code");
    Problema.detail = js->GetAsString("message");
}

void TKvPSPShipay::Clear()
{
    TKvPSP::Clear();
    // Dropping the cached wallets makes the next order without a wallet fetch them again. Clear
    // also empties Order and OrderDueDate, so a caller must not run it between filling them and
    // posting them.
    fWallets.Clear();
    Order.Clear();
    OrderDueDate.Clear();
    OrderCreated.Clear();
    OrderInfo.Clear();
    OrderList.Clear();
    OrderError.Clear();
}

// ---------------------------------------------------------------- token

void TKvPSPShipay::ObterTokenShipay(const QString& URL) { ObterToken(URL, 200, TKvRefresh::Guardar, {}, 240); }

void TKvPSPShipay::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    LimparHTTP();
    TKvJSONObject js;
    js.AddPair("access_key", AccessKey).AddPair("secret_key", SecretKey()).AddPair("client_id", ClientID());
    // Set after LimparHTTP, so that the reset does not take the credentials with it. They travel
    // in the body and not in an authorization header.
    ReqBody() = js.ToJSON().toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    ObterTokenShipay(ObterURLAmbiente(KvPixCD()->Ambiente) + QStringLiteral("/pdvauth"));
}

void TKvPSPShipay::RenovarToken()
{
    RegistrarLog(QStringLiteral("RenovarToken"), 2);
    VerificarPixCDAtribuido();
    LimparHTTP();
    // The renewal identifies itself with the refresh token, not with the access token that is
    // about to expire.
    ReqHeaders().prepend(QStringLiteral("Authorization:Bearer ") + fRefreshToken);
    ObterTokenShipay(ObterURLAmbiente(KvPixCD()->Ambiente) + QStringLiteral("/refresh-token"));
}

void TKvPSPShipay::VerificarValidadeToken()
{
    // Without a known expiry there is nothing to renew. Otherwise renewal starts before the real
    // end: with expiry at 12:00:00 and a margin of 60 seconds, the token is kept up to 11:59:00.
    if (!fValidadeToken.isValid() || kv::clock().now() <= fValidadeToken.addSecs(-MargemRenovacaoToken))
        return;
    // Without a refresh token the only way on is a full login, after which the new token and its
    // expiry are handed to the event if one is set.
    if (fRefreshToken.isEmpty()) {
        RegistrarLog(QStringLiteral("Autenticar"), 3);
        Autenticar();
        if (OnDepoisAutenticar)
            OnDepoisAutenticar(fToken, fValidadeToken);
    } else {
        RegistrarLog(QStringLiteral("RenovarToken"), 3);
        RenovarToken();
    }
}

// ---------------------------------------------------------------- own operations

void TKvPSPShipay::ParametroInvalido(const QString& nome)
{
    DispararExcecao(EKvPixException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(nome)));
}

void TKvPSPShipay::Enviar(const QString& Method, const QString& Path, const QByteArray& Body, std::initializer_list<int> Aceitos,
                          TKvPIXSchema* Resposta)
{
    // An empty body leaves the request as it stands, so callers run PrepararHTTP first to keep an
    // earlier body from being sent.
    if (!Body.isEmpty()) {
        ReqBody() = Body;
        ReqContentType() = QStringLiteral("application/json");
    }
    QByteArray resp;
    int rc = 0;
    const bool ok = AcessarEndPoint(Method, Path, resp, rc);
    // Success needs both a completed transfer and a code the caller listed. A null Resposta means
    // the caller wants no parsed answer.
    if (ok && std::find(Aceitos.begin(), Aceitos.end(), rc) != Aceitos.end()) {
        if (Resposta)
            Resposta->SetAsJSON(QString::fromUtf8(resp));
        return;
    }
    // The error body is parsed before ErroHttp is called, so OrderError is already filled when the
    // failure is reported.
    OrderError.Clear();
    try {
        OrderError.SetAsJSON(QString::fromUtf8(resp));
    } catch (const std::exception&) {
        OrderError.Clear(); // not JSON: the HTTP error says what happened
    }
    ErroHttp(rc, Method, CalcularURLEndPoint(Method, Path));
}

void TKvPSPShipay::GetWallets()
{
    fWallets.Clear();
    PrepararHTTP();
    QByteArray resp;
    int rc = 0;
    const bool ok = AcessarEndPoint(QStringLiteral("GET"), QStringLiteral("/v1/wallets"), resp, rc);
    if (!ok || rc != 200)
        ErroHttp(rc, QStringLiteral("GET"), CalcularURLEndPoint(QStringLiteral("GET"), QStringLiteral("/v1/wallets")));
    TKvJSONObject js;
    // The answer text is placed as an array under "wallets", because the list reads itself from a
    // named member of an object.
    js.AddPairJSONArray(QStringLiteral("wallets"), QString::fromUtf8(resp));
    fWallets.ReadFromJSon(js);
    // An empty list is an error here, and ConstruirOrderDaCobranca relies on that when it takes
    // the first wallet.
    if (fWallets.IsEmpty())
        DispararExcecao(EKvPixHttpException(QStringLiteral("Nenhuma Carteira associada a essa conta")));
}

void TKvPSPShipay::PostOrder(bool IsEOrder)
{
    const QString body = Order.AsJSON();
    if (Order.IsEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("/order"))));
    // Only the old answer is cleared. The full Clear would also erase Order, which the caller has
    // just filled.
    OrderCreated.Clear();
    PrepararHTTP();
    if (IsEOrder)
        ReqHeaders() << QStringLiteral("x-shipay-order-type: e-order");
    Enviar(QStringLiteral("POST"), QStringLiteral("/order"), body.toUtf8(), {200, 201}, &OrderCreated);
}

void TKvPSPShipay::PostOrderV(bool IsEOrder)
{
    const QString body = Order.AsJSON();
    if (Order.IsEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("/orderv"))));
    // An order with a due date must have a positive expiration; zero, the sign of an unset one, is
    // refused before anything is sent.
    if (Order.expiration <= 0)
        DispararExcecao(EKvPixException(QStringLiteral("Propriedade %1 não atribuida").arg(QStringLiteral("expiration"))));
    OrderCreated.Clear();
    PrepararHTTP();
    if (IsEOrder)
        ReqHeaders() << QStringLiteral("x-shipay-order-type: e-order");
    Enviar(QStringLiteral("POST"), QStringLiteral("/orderv"), body.toUtf8(), {200, 201}, &OrderCreated);
}

// Checks that the answer is about the order asked for, then tells whether its status is among
// those given. With an empty list the result is false, and the two query methods use the call for
// the id check alone.
bool TKvPSPShipay::InfoComId(const QString& order_id, std::initializer_list<TShipayOrderStatus> Sucesso)
{
    if (OrderInfo.order_id != order_id.trimmed())
        DispararExcecao(EKvPixException(QStringLiteral("order_id diferente do informado")));
    return std::find(Sucesso.begin(), Sucesso.end(), OrderInfo.status) != Sucesso.end();
}

void TKvPSPShipay::GetOrderInfo(const QString& order_id)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    // Clears earlier results first, so a failed query cannot leave the data of another order in
    // OrderInfo.
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed();
    Enviar(QStringLiteral("GET"), QStringLiteral("/order"), {}, {200}, &OrderInfo);
    InfoComId(order_id, {});
}

void TKvPSPShipay::GetOrderVInfo(const QString& order_id)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed();
    Enviar(QStringLiteral("GET"), QStringLiteral("/orderv"), {}, {200}, &OrderInfo);
    InfoComId(order_id, {});
}

void TKvPSPShipay::GetOrdersList(const QDateTime& Inicio, const QDateTime& Fim, int Offset, int Limit)
{
    Clear();
    PrepararHTTP();
    TKvQueryParams& q = URLQueryParams();
    q.SetValue(QStringLiteral("start_date"), Inicio.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    // The end of the period is optional. The start is sent without a check, and an invalid one
    // would give an empty text.
    if (Fim.isValid())
        q.SetValue(QStringLiteral("end_date"), Fim.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    // Zero means "not given": the parameter is left out, for the limit as well as the offset.
    if (Limit != 0)
        q.SetValue(QStringLiteral("limit"), QString::number(Limit));
    if (Offset != 0)
        q.SetValue(QStringLiteral("offset"), QString::number(Offset));
    Enviar(QStringLiteral("GET"), QStringLiteral("/orders/list"), {}, {200}, &OrderList);
}

bool TKvPSPShipay::DeleteOrder(const QString& order_id)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed();
    Enviar(QStringLiteral("DELETE"), QStringLiteral("/order"), {}, {200}, &OrderInfo);
    // An accepted request whose order has another status returns false instead of raising an
    // error, so the caller must look at the result.
    return InfoComId(order_id, {spsCancelled, spsRefunded});
}

bool TKvPSPShipay::RefundOrder(const QString& order_id, double ValorReembolso)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    // Zero and negative amounts are refused before Clear, so earlier results remain intact.
    if (ValorReembolso <= 0)
        ParametroInvalido(QStringLiteral("ValorReembolso"));
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed() << QStringLiteral("refund");
    TKvJSONObject js;
    js.AddPair("amount", ValorReembolso);
    Enviar(QStringLiteral("DELETE"), QStringLiteral("/order"), js.ToJSON().toUtf8(), {200}, &OrderInfo);
    // A refund still pending counts as success as well, since the request was taken even if the
    // money has not yet gone back.
    return InfoComId(order_id, {spsCancelled, spsRefunded, spsRefundPending});
}

void TKvPSPShipay::PostOrderDueDate()
{
    const QString body = OrderDueDate.AsJSON();
    if (OrderDueDate.IsEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("OrderDueDate"))));
    OrderCreated.Clear();
    PrepararHTTP();
    // Accepts 201 alone, whereas PostOrder also takes 200.
    Enviar(QStringLiteral("POST"), QStringLiteral("/v1/bacen/order-due-date"), body.toUtf8(), {201}, &OrderCreated);
}

bool TKvPSPShipay::PatchOrderDueDate(const QString& order_id)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed();
    // Sent without a body: the order id in the path is all the request carries.
    Enviar(QStringLiteral("PATCH"), QStringLiteral("/v1/bacen/order-due-date"), {}, {200}, &OrderInfo);
    return InfoComId(order_id, {spsCancelled, spsRefunded});
}

bool TKvPSPShipay::DeleteOrderDueDate(const QString& order_id)
{
    if (order_id.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("order_id"));
    Clear();
    PrepararHTTP();
    URLPathParams() << order_id.trimmed();
    Enviar(QStringLiteral("DELETE"), QStringLiteral("/v1/bacen/order-due-date"), {}, {200}, &OrderInfo);
    // Unlike PatchOrderDueDate, a pending refund also counts as success here.
    return InfoComId(order_id, {spsCancelled, spsRefunded, spsRefundPending});
}
