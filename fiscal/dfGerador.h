#pragma once
// Field-by-field XML writer of the fiscal documents, and the signature group
// of a document. The station reads documents only; the writer serves the
// signature group and keeps the checks in one place.
#include "fiscal/dfConversao.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace kv {

struct TGeradorOpcoes {
    QChar DecimalChar = QLatin1Char('.');
    bool SomenteValidar = false;  // check values, write nothing
    bool IdentarXML = false;
    bool RetirarEspacos = true;  // collapse runs of blanks in text fields
    bool RetirarAcentos = true;
    int NivelIdentacao = 0;
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;
    bool TagVaziaNoFormatoResumido = true;  // empty required element as <x/>
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    QString QuebraLinha;  // what replaces a line break inside a text field
};

class TGerador {
public:
    QString ArquivoFormatoXML;
    QString ArquivoFormatoTXT;
    QStringList LayoutArquivoTXT;
    QStringList ListaDeAlertas;
    QString TagNivel;
    QString IDNivel;
    TGeradorOpcoes Opcoes;
    QString Prefixo;
    QString IgnorarTagNivel;     // "|"-separated element texts left out of TagNivel
    QString IgnorarTagIdentacao; // "|"-separated element texts that keep the indentation

    // Opens ("name attr=...") or closes ("/name") a group.
    void wGrupo(const QString& TAG, const QString& ID = {}, bool Identar = true);
    // Checks one value against type, size and occurrence (0 optional,
    // 1 required, negative: nothing) and writes it.
    void wCampo(TdfTipoCampo Tipo, const QString& ID, const QString& TAG, int min, int max, int ocorrencias,
                const QVariant& valor, const QString& Descricao = {}, const QString& Atributo = {});
    void wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF, bool PreencheZeros = true,
                       bool obrigatorio = true);
    void wAlerta(const QString& ID, const QString& TAG, const QString& Descricao, const QString& Alerta);
    void wTexto(const QString& Texto);
    // Writes ArquivoFormatoXML (or the TXT form) to a file; false when it cannot be written.
    bool SalvarArquivo(const QString& CaminhoArquivo, TdfFormatoGravacao formato = TdfFormatoGravacao::fgXML) const;

private:
    static bool listada(const QString& lista, const QString& tag);
    QString filtrarTexto(const QString& s) const;
    QString recuo() const;
};

// Signature group of a document, as read from its XML.
class TSignature {
public:
    TGerador Gerador;
    QString URI;
    QString DigestValue;
    QString SignatureValue;
    QString X509Certificate;

    void Clear();
    void Assign(const TSignature& outra);
    // Writes the group into Gerador.ArquivoFormatoXML; true when no alert arose.
    bool GerarXML();
};

} // namespace kv
