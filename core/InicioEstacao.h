#pragma once
// The start-up stages of the main data module, run behind the splash at
// fixed positions of its gauge.
#include <QString>
#include <QStringList>

class Tdm;
class TdmAtualiza;
class TFormSplash;

// It fills the whole module (values, connections, tables, the pump channel's
// limits, the tax table, the end flag), so it takes the module itself.
class TInicioEstacao {
public:
    TInicioEstacao(Tdm& dm, TdmAtualiza* atualiza);

    // False when a stopping failure asked the program to end.
    bool DataModuleCreate();
    // Shows a stage text on the splash and keeps it in TextosEtapa.
    void Etapa(const QString& texto);
    // The splash while the stages run; null otherwise.
    TFormSplash* Splash() const { return splash_; }
    // The company's state (CONTRIBUINTE.UF); empty before the row is read.
    QString UFEmpresa() const;

    // Every text the splash showed, in order.
    QStringList TextosEtapa;
    // Set after an installed update, with the end of the program requested.
    bool ReinicioSolicitado = false;

private:
    // The stage's message with the cause on the next line.
    bool PararComErro(const QString& mensagem, const QString& causa = {});
    bool ExecutarEtapa(int numero);
    bool EtapaConfiguracao();
    bool EtapaConexoes();
    void EtapaAtualizacao();
    bool EtapaValidacao();
    void EtapaTerminal();
    void EtapaTabelas();
    void EtapaIBPT();

    Tdm& dm_;
    TdmAtualiza* dmAtualiza_;
    TFormSplash* splash_ = nullptr;
};
