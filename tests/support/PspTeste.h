#pragma once
// A Pix provider of the central bank's layout with a client-credentials token
// at /oauth/token, as kv-psp (sim/psp) answers it; the bank adapters only
// differ in where they find it. Header only: the tests that use it link the
// Pix component themselves.
#include "pix/KvJSON.h"
#include "pix/KvPIXCD.h"
#include "platform/Clock.h"

#include <memory>

class TKvPSPTeste : public TKvPSPCertificate {
public:
    QString base;
    const char* ClassName() const override { return "TKvPSPTeste"; }
    QString ObterURLAmbiente(TKvPixCDAmbiente) override { return base + QStringLiteral("/"); }
    void Autenticar() override
    {
        LimparHTTP();
        TKvQueryParams form;
        form.SetValue("grant_type", "client_credentials");
        form.SetValue("client_id", ClientID());
        form.SetValue("client_secret", ClientSecret());
        form.SetValue("scope", ScopesParaTexto(Scopes));
        ReqBody() = form.AsURL().toLatin1();
        ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
        QByteArray resp;
        int rc = 0;
        fEmAutenticacao = true;
        TransmitirHttp("POST", base + "/oauth/token", resp, rc);
        fEmAutenticacao = false;
        if (rc != 200)
            DispararExcecao(EKvPSPException(QStringLiteral("Erro de Autenticação: %1").arg(rc)));
        std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(QString::fromUtf8(resp)));
        fToken = js->GetAsString("access_token");
        fValidadeToken = kv::clock().now().addSecs(js->GetAsInteger("expires_in"));
        fAutenticado = true;
    }
};

// The stand-in's credentials and Pix key on a provider.
inline void ConfigurarPspTeste(TKvPSPTeste& p, const QString& url)
{
    p.base = url;
    p.SetClientID(QStringLiteral("kv-client"));
    p.SetClientSecret(QStringLiteral("kv-secret"));
    p.SetChavePIX(QStringLiteral("123e4567-e12b-12d1-a456-426655440000"));
}

// The provider for the stand-in at url, set as cd's provider.
inline std::unique_ptr<TKvPSP> PspTeste(TKvPixCD& cd, const QString& url)
{
    auto p = std::make_unique<TKvPSPTeste>();
    ConfigurarPspTeste(*p, url);
    cd.Recebedor.SetNome(QStringLiteral("Loja Korvi"));
    cd.Recebedor.SetCidade(QStringLiteral("Brasilia"));
    cd.SetPSP(p.get());
    return p;
}
