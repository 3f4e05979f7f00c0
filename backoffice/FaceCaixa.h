#pragma once
// The cash-conference face of the operations menu: the closing report, the
// shift closing, the totalizer readings and the cash-side buttons. The menu
// builds the pages and buttons; what they do lives behind this interface,
// handed to the menu when it is created. Each handler gets the menu so it
// can reach the memo, the page control, the operator and close the screen.
class TFormMenu;

class IFaceCaixa {
public:
    virtual ~IFaceCaixa() = default;

    // Showing in mode "C", after the title and the pages: builds the
    // conference report on screen, sets the working date from the server
    // and takes the day's stock snapshots.
    virtual void Conferir(TFormMenu& menu) = 0;

    virtual void btnVendasClick(TFormMenu& menu) = 0;          // "Vendas"
    virtual void btnFechaTurnoClick(TFormMenu& menu) = 0;      // "Fechar Turno"
    virtual void btnBuscaNotasClick(TFormMenu& menu) = 0;      // "Consulta NFCE"
    virtual void btnCaixaFisicoClick(TFormMenu& menu) = 0;     // "Caixa Físico"
    virtual void btnSalvaCaixaFisicoClick(TFormMenu& menu) = 0; // "Salvar" of the physical cash
    virtual void btnSangriaClick(TFormMenu& menu) = 0;         // "Sangria"
    virtual void btnRelDetClick(TFormMenu& menu) = 0;          // "Relatório Detalhado"

    // Totalizers and tanks.
    virtual void btnTEncerranteClick(TFormMenu& menu) = 0;        // "Encerrantes" (side bar)
    virtual void btnEncerranteAntClick(TFormMenu& menu) = 0;      // "Ler Inicial"
    virtual void btnEncerranteClick(TFormMenu& menu) = 0;         // "Captar Final"
    virtual void btnSugestaoENCERRANTEClick(TFormMenu& menu) = 0; // "Sugerir Final"
    virtual void btnImprimirENCClick(TFormMenu& menu) = 0;        // "Imprimir"
    virtual void btnTanquesClick(TFormMenu& menu) = 0;            // "Leitura Tanques"
};
