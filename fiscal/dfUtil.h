#pragma once
// Access keys of the NF-e family (44 digits) and small text utilities of the
// fiscal units.
#include <QString>
#include <QStringView>

namespace kv {

// ---- printed forms ----
// Digits only, in groups of four joined by one blank.
// Trims every character up to the blank (controls included) from both ends,
// as the XML texts of the emission service need.
QStringView AparaBrancos(QStringView s);
// Position of c in s at or after de; -1 when absent. A plain loop: the
// markup scans look for the next "<" a few characters ahead, where the
// library's search costs more than the scan.
inline qsizetype ProximoCaractere(QStringView s, char16_t c, qsizetype de = 0)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = de < 0 ? 0 : de; i < s.size(); ++i) {
        if (d[i] == c)
            return i;
    }
    return -1;
}

QString FormatarChaveAcesso(const QString& chave);
// "000.000.123": trimmed, left-padded with zeros to nine characters (a longer
// text keeps its first nine).
QString FormatarNumeroDocumentoFiscal(const QString& numero);

// ---- XML text ----
// Plain text of an element's content: CDATA markers removed, or the
// predefined entities and the decimal and hexadecimal character references
// decoded once; then trimmed.
QString DesfazerEscapeXML(QStringView texto);
inline QString DesfazerEscapeXML(const QString& texto) { return DesfazerEscapeXML(QStringView(texto)); }
// 1-based position of 'procurado' in 'texto' at or after 'inicio'; 0 when absent.
int PosicaoAPartir(const QString& procurado, const QString& texto, int inicio);
// True when the XML carries a signature element ("<signature" in any case).
bool TemAssinaturaXML(const QString& xml);

// ---- access key ----
bool CalcularDigitoChave(const QString& chave43, int& digito);
bool ChaveAcessoValida(const QString& chave);
bool AnoMesValido(const QString& anoMes);
bool CodigoUFValido(int codigo);
QString ModeloDaChave(const QString& chave);
int UFDaChave(const QString& chave);
int DigitoDaChave(const QString& chave);
int SerieDaChave(const QString& chave);
int CodigoNumericoDaChave(const QString& chave);
// Emission type digit (position 35); 0 for model 59 or when it is no digit.
int TipoEmissaoDaChave(const QString& chave);
// Issuer's CNPJ (14 digits) or CPF (11 digits) as the key's model tells.
QString CNPJCPFDaChave(const QString& chave);
// Builds a 44-digit key. codigoNumerico 0 or -1 draws one; below -1 counts as 0.
// digitoExtra, when 0..9, precedes a 7-digit numeric code.
QString MontarChaveAcesso(int codigoUF, int ano, int mes, const QString& cnpjCpf, int modelo, int serie,
                          int numero, int tipoEmissao, int codigoNumerico, int digitoExtra = -1);
int GerarCodigoNumerico(int numeroDocumento, int digitos = 8);
bool CodigoNumericoPermitido(int codigo, int numeroDocumento, int digitos = 8);

// Decimal number padded on the left with zeros and cut to its last 'largura' characters.
QString NumeroComZeros(qint64 numero, int largura);

namespace dfDocumentos {
QString ApenasDigitos(const QString& texto);
} // namespace dfDocumentos

} // namespace kv
