/*
 * Turns the first company row and the station's ini files into a ready Pix provider. The two Ler
 * methods fill plain structs, and ConfigurarPix takes both: it sets receiver and environment on
 * cd, builds the adapter for the provider number and hands it the fields it expects, since one
 * column or setting can mean different things to different providers. An optional address then
 * redirects the adapter's requests. The caller must keep the returned provider alive while cd uses
 * it, as cd gets just a raw pointer.
 */
#include "payment/ConfiguraPix.h"

#include "core/ArquivosEstacao.h"
#include "core/CarteiraDigital.h"
#include "core/uFormCadEmpresa.h"
#include "pix/KvPIXCD.h"
#include "pix/KvPIXPSPBancos.h"
#include "pix/KvPIXPSPMatera.h"
#include "pix/KvPIXPSPMercadoPago.h"
#include "pix/KvPIXPSPPixPDV.h"
#include "pix/KvPIXPSPShipay.h"
#include "pix/uTiposPix.h"
#include "platform/Database.h"
#include "platform/IniFile.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QSqlRecord>
#include <QUrl>
#include <QStringList>
#include <utility>

TConfigCarteira TConfigCarteira::Ler(const QString& pasta)
{
    using kv::config::Arquivo;
    const kv::config::TArquivoEstacao p(Arquivo::Params, pasta);
    TConfigCarteira c;
    c.ativo = p.Ligado(S("CARTEIRA"), S("ATIVO"));
    c.chaveShipay = p.Segredo(S("CARTEIRA"), S("SHICLITOKEN"));
    c.caminhoPix = p.Texto(S("CARTEIRA"), S("CERTPIX"));
    c.senhaPix = p.Segredo(S("CARTEIRA"), S("SCERTPIX"));
    c.tipoCertPix = p.Inteiro(S("CARTEIRA"), S("CERTTIPO"), 1);
    c.urlCallbackPicPay = p.Texto(S("CARTEIRA"), S("URLCALLBACKPICPAY")).trimmed();
    c.urlRetornoPicPay = p.Texto(S("CARTEIRA"), S("URLRETORNOPICPAY")).trimmed();
    // An empty folder would turn this into /ConfigGeral.ini at the disk's root, so the file is not
    // read and urlPix stays empty, which leaves the adapter's own address in force.
    if (!pasta.isEmpty())
        c.urlPix = kv::IniFile(pasta + S("/ConfigGeral.ini")).readString(S("CARTEIRA"), S("URLPIX")).trimmed();
    return c;
}

QString LerSegredoEmpresa(const QString& gravado)
{
    return gravado.isEmpty() ? gravado : TCarteiraDigital::DecifrarSegredo(gravado);
}

void TEmpresaPix::GravarChavesCarteira(kv::db::Connection& loja, const QString& acesso, const QString& segredo)
{
    // Picks the row by the same order as Ler, so the keys land in the row that Ler reads back.
    // With no company row nothing is written and no error is raised.
    const auto id = loja.rows(loja.top(S("select ID from CONTRIBUINTE order by ID"), 1));
    if (id.empty())
        return;
    kv::db::RowStatement(S("CONTRIBUINTE"))
        .set(S("ACCESSKEY_SHIPAY"), acesso)
        .set(S("SECRETKEY_SHIPAY"), TCarteiraDigital::CifrarSegredo(segredo))
        .where(S("ID"), id.front().value(0))
        .update(loja);
}

TEmpresaPix TEmpresaPix::Ler(kv::db::Connection& loja)
{
    TEmpresaPix e;
    const auto linhas = loja.rows(loja.top(S("select * from CONTRIBUINTE order by ID"), 1));
    // No row gives the defaults, with tipoPsp 0 and tipoPspValido true, the same as a row whose
    // provider is NULL.
    if (linhas.empty())
        return e;
    const QSqlRecord& r = linhas.front();
    auto t = [&r](const char* c) { return r.value(S(c)).toString(); };
    e.razaoSocial = t("RAZAOSOCIAL");
    e.nomeFantasia = t("NOMEFANTASIA");
    e.cnpj = t("CNPJ");
    e.ie = t("IE");
    e.cep = t("CEP");
    e.cidade = t("CIDADE");
    e.uf = t("UF");
    e.endereco = t("ENDERECO");
    e.numero = t("NUMERO");
    e.complemento = t("COMPLEMENTO");
    e.bairro = t("BAIRRO");
    e.fone = t("FONE1");
    const QVariant psp = r.value(S("PIX_TIPOPSP"));
    // toInt sets tipoPspValido to false for text that is no number, and ConfigurarPix then throws
    // instead of taking the 0 that toInt returns. NULL skips toInt and so stays valid.
    e.tipoPsp = psp.isNull() ? 0 : psp.toInt(&e.tipoPspValido);
    e.tipoAmb = r.value(S("PIX_TIPOAMB")).toInt();
    e.chavePix = t("PIX_CHAVEPIX");
    e.clientId = t("PIX_CLIENTID");
    e.clientSecret = LerSegredoEmpresa(t("PIX_CLIENTSECRET"));
    e.appDevKey = t("PIX_APP_DEVKEY");
    e.versaoApiBB = r.value(S("PIX_VERSAOAPI_BB")).toInt();
    e.tokenPicPay = LerSegredoEmpresa(t("TOKEN_PICPAY"));
    e.accessKeyShipay = t("ACCESSKEY_SHIPAY");
    e.secretKeyShipay = LerSegredoEmpresa(t("SECRETKEY_SHIPAY"));
    return e;
}

namespace {

void chaveIdSegredo(TKvPSP& p, const TEmpresaPix& e, bool segredo = true)
{
    p.SetChavePIX(e.chavePix);
    p.SetClientID(e.clientId);
    if (segredo)
        p.SetClientSecret(e.clientSecret);
}

// Every request of the provider, its token's included, goes to the
// configured host; the paths stay the adapter's.
void apontarPSP(TKvPSP& p, const QString& endereco)
{
    // Checked during set-up, so a bad address stops the configuration and not the first charge. A
    // scheme in capitals passes; a missing scheme or host does not.
    const QUrl base(endereco);
    if (base.scheme().compare(S("https"), Qt::CaseInsensitive) != 0 || base.host().isEmpty())
        throw EKvPixException(S("O endereço do PSP deve usar HTTPS: ") + endereco);
    // Keeps scheme, host and port. Trailing slashes go as well, because the path appended below
    // brings its own.
    QString origem = base.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    while (origem.endsWith(u'/'))
        origem.chop(1);
    p.QuandoTransmitirHttp = [origem](QString& url, QString&, QStringList&, QByteArray&) {
        const qsizetype esquema = url.indexOf(S("://"));
        if (esquema < 0)
            return;
        // Skipping the 3 characters of the separator keeps its slashes from being taken for the
        // path: with https it stands at 5, so the search starts at 8. Path and query are kept from
        // the slash found; without one the origin stands alone.
        const qsizetype caminho = url.indexOf(u'/', esquema + 3);
        url = origem + (caminho < 0 ? QString() : url.mid(caminho));
    };
}

void chaveECertificado(TKvPSPCertificate& p, const TConfigCarteira& c)
{
    // In this pairing senhaPix carries the private key's file; the branches that load a PFX pass
    // the same field as a password.
    p.SetArquivoChavePrivada(c.senhaPix);
    p.SetArquivoCertificado(c.caminhoPix);
}

} // namespace

std::unique_ptr<TKvPSP> ConfigurarPix(TKvPixCD& cd, const TEmpresaPix& e, const TConfigCarteira& c)
{
    // This range and the switch must change together: a number let through without a case of its
    // own would leave psp null at the steps after the switch.
    if (!e.tipoPspValido || e.tipoPsp < pspShipay || e.tipoPsp > pspMercadoPago)
        throw EKvPixException(S("PSP configurado é inválido"));
    cd.Recebedor.SetNome(e.razaoSocial.left(24));
    cd.Recebedor.SetCEP(e.cep);
    cd.Recebedor.SetCidade(e.cidade.left(14));
    cd.Recebedor.SetUF(e.uf);
    // 1 is production and 2 pre-production; any other number, and NULL, which reads as 0, ends in
    // the test environment.
    cd.Ambiente = e.tipoAmb == 1 ? ambProducao : e.tipoAmb == 2 ? ambPreProducao : ambTeste;
    cd.TimeOut = 300000;
    cd.Proxy = {};

    std::unique_ptr<TKvPSP> psp;
    switch (static_cast<TPSP>(e.tipoPsp)) {
    case pspShipay: {
        auto p = std::make_unique<TKvPSPShipay>();
        p->SetClientID(c.chaveShipay);
        p->SetSecretKey(e.secretKeyShipay);
        p->AccessKey = e.accessKeyShipay;
        psp = std::move(p);
        break;
    }
    case pspBancoDoBrasil: {
        auto p = std::make_unique<TKvPSPBancoDoBrasil>();
        chaveIdSegredo(*p, e);
        p->DeveloperApplicationKey = e.appDevKey;
        // The stored number is one behind the version: 1 selects version 2, anything else version
        // 1, which gets no certificate here.
        p->BBAPIVersao = e.versaoApiBB == 1 ? apiVersao2 : apiVersao1;
        if (p->BBAPIVersao == apiVersao2) {
            // 0 selects a PFX file with its password; any other value, the default 1 included, a
            // certificate with a separate key file.
            if (c.tipoCertPix != 0) {
                p->SetArquivoCertificado(c.caminhoPix);
                p->SetArquivoChavePrivada(c.senhaPix);
            } else {
                p->SetArquivoPFX(c.caminhoPix);
                p->SetSenhaPFX(c.senhaPix.toLatin1());
            }
        }
        psp = std::move(p);
        break;
    }
    case pspItau: {
        auto p = std::make_unique<TKvPSPItau>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        psp = std::move(p);
        break;
    }
    case pspSantander: {
        auto p = std::make_unique<TKvPSPSantander>();
        p->SetChavePIX(e.chavePix);
        p->SetConsumerKey(e.clientId);
        p->SetConsumerSecret(e.clientSecret);
        p->SetSenhaPFX(c.senhaPix.toLatin1());
        p->SetArquivoPFX(c.caminhoPix);
        psp = std::move(p);
        break;
    }
    case pspSicredi: {
        auto p = std::make_unique<TKvPSPSicredi>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        psp = std::move(p);
        break;
    }
    case pspSicoob: {
        auto p = std::make_unique<TKvPSPSicoob>();
        chaveIdSegredo(*p, e, false);
        chaveECertificado(*p, c);
        psp = std::move(p);
        break;
    }
    case pspPagSeguro: {
        auto p = std::make_unique<TKvPSPPagSeguro>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        psp = std::move(p);
        break;
    }
    case pspGerenciaNet: {
        auto p = std::make_unique<TKvPSPGerenciaNet>();
        chaveIdSegredo(*p, e);
        p->SetArquivoPFX(c.caminhoPix);
        psp = std::move(p);
        break;
    }
    case pspBradesco: {
        auto p = std::make_unique<TKvPSPBradesco>();
        chaveIdSegredo(*p, e);
        p->SetArquivoPFX(c.caminhoPix);
        p->SetSenhaPFX(c.senhaPix.toLatin1());
        psp = std::move(p);
        break;
    }
    case pspPixPDV: {
        auto p = std::make_unique<TKvPSPPixPDV>();
        p->CNPJ = e.cnpj;
        // Token and secret come from the wallet gateway's columns, not from the PIX_ ones.
        p->Token = e.accessKeyShipay;
        p->SetClientSecret(e.secretKeyShipay);
        psp = std::move(p);
        break;
    }
    case pspBancoInter: {
        auto p = std::make_unique<TKvPSPInter>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        psp = std::move(p);
        break;
    }
    case pspAilos: {
        auto p = std::make_unique<TKvPSPAilos>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        p->RootCrt.clear();
        psp = std::move(p);
        break;
    }
    case pspMatera: {
        auto p = std::make_unique<TKvPSPMatera>();
        chaveIdSegredo(*p, e);
        chaveECertificado(*p, c);
        p->AccountId = S("0");
        p->SetSecretKey({});
        p->SetMediatorFee(0);
        psp = std::move(p);
        break;
    }
    case pspCielo: {
        auto p = std::make_unique<TKvPSPCielo>();
        chaveIdSegredo(*p, e);
        psp = std::move(p);
        break;
    }
    case pspMercadoPago: {
        auto p = std::make_unique<TKvPSPMercadoPago>();
        p->SetChavePIX(e.chavePix);
        // For this provider the client id column holds the access token.
        p->SetAccessToken(e.clientId);
        psp = std::move(p);
        break;
    }
    }
    // After the switch, so one step serves whichever adapter was built, and before SetPSP, so a
    // refused address throws while cd has not yet been given a pointer to a provider about to be
    // destroyed.
    if (!c.urlPix.isEmpty())
        apontarPSP(*psp, c.urlPix);
    cd.SetPSP(psp.get());
    return psp;
}

void RegistrarEscolhasPixEmpresa()
{
    const auto nomes = [](const auto& lista) {
        QStringList r;
        for (const char* n : lista)
            r << QString::fromLatin1(n);
        return r;
    };
    TEscolhasPix e;
    e.psp = nomes(kNomesPSP);
    e.tiposQR = nomes(kNomesTipoQR);
    e.versoesAPIBB = nomes(kNomesBBAPIVersao);
    // These two numbers travel with the names so that the company screen can recognise both
    // providers without the Pix headers.
    e.pspShipay = pspShipay;
    e.pspBancoDoBrasil = pspBancoDoBrasil;
    RegistrarEscolhasPix(std::move(e));
}
