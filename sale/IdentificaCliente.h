#pragma once
// The rules of the customer identification: what must be filled before the
// dialog may close, in the order the operator meets the fields, and the
// address a postal-code lookup brings.
#include <QString>
#include <optional>

class TKvCEPEndereco;

// The dialog's fields as typed.
struct TCamposIdentificacao {
    QString CNPJ, Nome, Endereco, CEP, Numero, Complemento, CMun, UF, Bairro, Cidade, Placa, Hodometro, Vale;
};

// The first check that failed: its message, the box's title and the object
// name of the field that gets the focus.
struct TFalhaIdentificacao {
    QString Mensagem;
    QString Titulo;
    QString Campo;
};

// tipoOperacao "C" asks only for document and name; anything else also for
// the address. Besides being filled, the document must carry valid check
// digits and the postal code must exist (for the state, when one is typed),
// with the validator's own message: the NFC-e of an invalid recipient is
// refused by the tax authority.
std::optional<TFalhaIdentificacao> ValidarIdentificacao(const TCamposIdentificacao& c, const QString& tipoOperacao);

// The address fields a postal-code answer fills (upper case).
void PreencherEndereco(TCamposIdentificacao& c, const TKvCEPEndereco& e);
