#pragma once
// The station's receipt printer: takes tagged text, turns it into the bytes
// of the selected model's command set, converts it to the printer's code page
// and writes it to the port named by Porta through its own device.
#include "printing/KvDevice.h"
#include "printing/KvPosPrinterClass.h"
#include "printing/KvPosPrinterHook.h"
#include "printing/KvPosTypes.h"
#include "printing/KvTagProcessor.h"

#include <QStringList>
#include <functional>
#include <memory>

class TKvPosPrinter {
public:
    TKvPosPrinter();
    ~TKvPosPrinter();
    TKvPosPrinter(const TKvPosPrinter&) = delete;
    TKvPosPrinter& operator=(const TKvPosPrinter&) = delete;

    // ---- settings ----
    QString Porta() const { return FDevice.Porta(); }
    void setPorta(const QString& porta) { FDevice.setPorta(porta); }
    TKvPosPrinterModelo Modelo() const { return FModelo; }
    void setModelo(TKvPosPrinterModelo modelo);
    TKvDevice& Device() { return FDevice; }

    TKvPosPaginaCodigo PaginaDeCodigo = pc850;
    int ColunasFonteNormal = 48;
    uint8_t EspacoEntreLinhas = 0;
    TKvECFConfigBarras ConfigBarras;
    TKvConfigQRCode ConfigQRCode;
    TKvConfigLogo ConfigLogo;
    TKvConfigGaveta ConfigGaveta;
    TKvConfigModoPagina ConfigModoPagina;
    int LinhasEntreCupons = 0;
    bool CortaPapel = true;
    TKvPosTipoCorte TipoCorte = ctTotal;
    bool TraduzirTags() const { return FTagProcessor.TraduzirTags; }
    void setTraduzirTags(bool v) { FTagProcessor.TraduzirTags = v; }
    bool IgnorarTags() const { return FTagProcessor.IgnorarTags; }
    void setIgnorarTags(bool v) { FTagProcessor.IgnorarTags = v; }
    int LinhasBuffer = 0;
    bool ControlePorta = false;
    bool VerificarImpressora = false;
    QString ArqLOG;
    std::function<void(const QByteArray& ALogLine, bool& Tratado)> OnGravarLog;
    std::function<void(const QByteArray& ALogLine, bool& Tratado)> OnEnviarStringDevice;

    // ---- state ----
    TKvPosPrinterClass& PosPrinter() { return *FPosPrinter; }
    TKvTagProcessor& TagProcessor() { return FTagProcessor; }
    QStringList TagsNaoSuportadas() const { return FPosPrinter->TagsNaoSuportadas; }
    QStringList Buffer;
    // Appends a line to Buffer, printing it when LinhasBuffer is exceeded.
    void AdicionarLinhaBuffer(const QString& linha);
    bool Ativo() const { return FAtivo; }
    void setAtivo(bool v) { v ? Ativar() : Desativar(); }
    TKvPosPrinterClass* ModeloExterno() const { return FModeloExterno; }
    void setModeloExterno(TKvPosPrinterClass* classe);

    int Colunas() const;
    int ColunasFonteCondensada() const;
    int ColunasFonteExpandida() const;
    TKvPosFonte FonteStatus{ftNormal};
    TKvPosTipoAlinhamento Alinhamento = alEsquerda;
    bool ModoPagina = false;
    bool Inicializada() const { return FInicializada; }
    int TemGuilhotina();
    int TemCheque();
    int TemAutenticacao();
    int TemMICR();

    // ---- operations ----
    void Ativar();
    void Desativar();
    // Prints Buffer and then AString: Unicode text with tags, converted to the
    // printer's code page (or taken as Latin-1 bytes when CodificarPagina is
    // false). Raw command bytes go through ImprimirCmd.
    void Imprimir(const QString& AString = {}, bool PulaLinha = false, bool DecodificarTags = true,
                  bool CodificarPagina = true, int Copias = 1);
    void ImprimirLinha(const QString& AString) { Imprimir(AString, true, true, true, 1); }
    void ImprimirCmd(const QByteArray& AString);
    void Zerar();
    void Inicializar();
    void Reset();
    void CortarPapel(bool Parcial = false);
    void AbrirGaveta(int NumGaveta = 1);
    void PularLinhas(int NumLinhas = 0);
    TKvPosPrinterStatus LerStatusImpressora(int Tentativas = 1);
    QString LerInfoImpressora();
    int CalcularAlturaTexto(int ALinhas) const;
    int CalcularLinhasAltura(int AAltura) const;
    int CalcularAlturaQRCodeAlfaNumM(const QString& QRCodeData) const;
    bool ValidaLogoBmp(const QString& APathLogo) const;
    QString ConfigurarRegiaoModoPagina(int AEsquerda, int ATopo, int AAltura, int ALargura,
                                       TKvPosDirecao ADirecao) const;
    static QByteArray AjustarCodBarras(const QByteArray& ACodigo, const QByteArray& ATag);
    void RetornarTags(QStringList& AStringList, bool IncluiAjuda = true) const
    {
        FTagProcessor.RetornarTags(AStringList, IncluiAjuda);
    }
    void ImprimirTags();
    QByteArray TxRx(const QByteArray& ACmd, uint8_t BytesToRead = 0, int ATimeOut = 500,
                    bool WaitForTerminator = false);
    void GravarLog(const QByteArray& AString, bool Traduz = false, bool AdicionaTempo = true);

    void ImprimirImagemStream(const QByteArray& ABMPStream);
    void ImprimirImagemArquivo(const QString& ArquivoBMP);
    void ImprimirImagemRasterStr(const QByteArray& ARasterStr, int AWidth, int AHeight);
    void ImprimirLogo(int AKC1 = -1, int AKC2 = -1, int AFatorX = -1, int AFatorY = -1);
    void GravarLogoStream(const QByteArray& ABMPStream, int AKC1 = -1, int AKC2 = -1);
    void GravarLogoArquivo(const QString& ArquivoBMP, int AKC1 = -1, int AKC2 = -1);
    void ApagarLogo(int AKC1 = -1, int AKC2 = -1);

    // Text from the database, an XML file or the operator must pass through
    // here before it joins a tagged receipt: any "<" in it prints as itself,
    // so "</abre_gaveta>" in a customer name opens nothing and "<bmp>" reads
    // no file. Do not use it inside an "<ignorar_tags>" block.
    QString Escapar(const QString& texto) const;
    static QString EscaparTexto(const QString& texto) { return TKvTagProcessor::EscaparTexto(texto); }
    // Every line of a text that came from outside (a card slip, a service's reply).
    static QStringList EscaparTexto(const QStringList& linhas)
    {
        QStringList r;
        r.reserve(linhas.size());
        for (const QString& l : linhas)
            r << TKvTagProcessor::EscaparTexto(l);
        return r;
    }

    // The text-file port a station falls back to when its printer fails:
    // "Impressao.txt" in the station folder.
    static QString PortaImpressaoTexto();

    // The text converted to the printer's code page (pcNone strips accents).
    QByteArray CodificarPaginaDeCodigo(const QString& texto) const;

private:
    void EnviarStringDevice(const QByteArray& dados);
    bool PodeLerDaPorta() const;
    bool AbrirPorta();
    void FecharPorta();
    void LerCapacidades();
    void ZerarCapacidades();
    QByteArray TraduzirTagPrinter(const QByteArray& ATag);
    QByteArray TraduzirTagBlocoPrinter(const QByteArray& ATag, const QByteArray& ConteudoBloco);
    QByteArray ComandoBmp(const QByteArray& conteudo);
    void AtualizarFonte(TKvPosTipoFonte tipo, bool ligar) { FonteStatus.set(tipo, ligar); }
    void RegistrarTags();
    void SetarKeyCodes(int kc1, int kc2, int fx, int fy);

    TKvDevice FDevice;
    std::unique_ptr<TKvPosPrinterHook> FHook; // vendor library behind a "DLL" port
    TKvTagProcessor FTagProcessor;
    std::unique_ptr<TKvPosPrinterClass> FPosPrinterProprio;
    TKvPosPrinterClass* FPosPrinter = nullptr;
    TKvPosPrinterClass* FModeloExterno = nullptr;
    TKvPosPrinterModelo FModelo = ppTexto;
    bool FAtivo = false;
    bool FInicializada = false;
    int FTemGuilhotina = -2, FTemCheque = -2, FTemAutenticacao = -2, FTemMICR = -2;
};
