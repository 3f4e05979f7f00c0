#pragma once
// The Pix component set up from the company row and the station's wallet
// settings: receiver, environment and the one provider the row names.
#include <QString>
#include <memory>

class TKvPixCD;
class TKvPSP;
namespace kv::db { class Connection; }

// params.ini [CARTEIRA] as the wallet payments read it (secrets deciphered).
struct TConfigCarteira {
    bool ativo = false;
    QString chaveShipay; // SHICLITOKEN: the wallet gateway's client id
    QString caminhoPix;  // CERTPIX
    QString senhaPix;    // SCERTPIX: PFX password or private-key file
    int tipoCertPix = 1; // CERTTIPO
    // The store's PicPay addresses: where PicPay notifies a payment's
    // change (URLCALLBACKPICPAY) and where the buyer returns (URLRETORNOPICPAY).
    QString urlCallbackPicPay, urlRetornoPicPay;
    // ConfigGeral.ini [CARTEIRA] URLPIX: the provider's address
    // (https://host[:port]) in place of the one its adapter knows.
    QString urlPix;
    static TConfigCarteira Ler(const QString& pasta);
};

// The company row's Pix and wallet columns (secrets deciphered).
struct TEmpresaPix {
    QString razaoSocial, nomeFantasia, cnpj, ie, cep, cidade, uf, endereco, numero, complemento, bairro, fone;
    int tipoPsp = 0; // NULL reads as 0
    bool tipoPspValido = true;
    int tipoAmb = 0;
    QString chavePix, clientId, clientSecret, appDevKey, tokenPicPay, accessKeyShipay, secretKeyShipay;
    int versaoApiBB = 0;
    static TEmpresaPix Ler(kv::db::Connection& loja);
    // The wallet gateway's keys of the same (first) company row; the secret
    // is stored enciphered.
    static void GravarChavesCarteira(kv::db::Connection& loja, const QString& acesso, const QString& segredo);
};

// The stored secret deciphered; a value an older version kept in clear
// reads as it is.
QString LerSegredoEmpresa(const QString& gravado);

// Configures cd for the provider the row names and returns that provider
// (cd's current one, owned by the caller). Throws EKvPixException
// "PSP configurado é inválido" for a provider number outside the list, and
// when cfg.urlPix is set but is not an HTTPS address.
std::unique_ptr<TKvPSP> ConfigurarPix(TKvPixCD& cd, const TEmpresaPix& empresa, const TConfigCarteira& cfg);

// Gives the company screen the Pix component's choices (core knows no Pix).
void RegistrarEscolhasPixEmpresa();
