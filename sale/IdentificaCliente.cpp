/*
 * Checks the customer's fields one after another and stops at the first failure, naming the field
 * to focus, and turns a postal-code answer into address fields; it keeps no state and opens no
 * dialog.
 */
#include "sale/IdentificaCliente.h"

#include "services/KvCEP.h"
#include "services/KvValidador.h"

namespace {

TFalhaIdentificacao aviso(const QString& msg, const char* campo)
{
    return {msg, QStringLiteral("Aviso"), QString::fromLatin1(campo)};
}

} // namespace

std::optional<TFalhaIdentificacao> ValidarIdentificacao(const TCamposIdentificacao& c, const QString& tipoOperacao)
{
    if (c.CNPJ.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher CPF/CNPJ!"), "EditCNPJ");
    // An empty message from the validator means the document is valid; any other text goes to the
    // operator as it is.
    if (const QString m = ValidarCNPJouCPF(c.CNPJ.trimmed()); !m.isEmpty())
        return aviso(m, "EditCNPJ");
    if (c.Nome.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher Nome!"), "EditNome");
    if (tipoOperacao == u"C") {
        // Counted after trimming: "A " has one character and fails, "AL" passes.
        if (c.Nome.trimmed().size() < 2)
            return TFalhaIdentificacao{QStringLiteral("O nome deve conter ao menos 2 letras"), QStringLiteral("Atenção"),
                                       QStringLiteral("EditNome")};
        return std::nullopt;
    }
    if (c.CEP.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher CEP!"), "EditCEP");
    // The state is trimmed and upper-cased first, so " sp" is checked as "SP".
    if (const QString m = ValidarDocumento(docCEP, c.CEP.trimmed(), c.UF.trimmed().toUpper()); !m.isEmpty())
        return aviso(m, "EditCEP");
    if (c.Endereco.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher Endereço!"), "EditEndereco");
    if (c.Numero.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher Número!"), "EditNumero");
    if (c.Bairro.trimmed().isEmpty())
        return aviso(QStringLiteral("Favor Preencher Bairro!"), "EditBairro");
    if (c.CMun.isEmpty())
        return aviso(QStringLiteral("Favor Preencher Código do Município!"), "EditCMun");
    return std::nullopt;
}

// Overwrites what was typed in these four fields. Numero and CMun are not touched, though
// ValidarIdentificacao requires both for a full address.
void PreencherEndereco(TCamposIdentificacao& c, const TKvCEPEndereco& e)
{
    // "Rua" and "das Flores" become "RUA DAS FLORES".
    c.Endereco = (e.Tipo_Logradouro + QLatin1Char(' ') + e.Logradouro).toUpper();
    c.Bairro = e.Bairro.toUpper();
    c.Cidade = e.Municipio.toUpper();
    c.UF = e.UF.toUpper();
}
