/*
 * Keeps a gateway's answer in two forms, the raw lines in Conteudo and the decoded fields, and
 * moves data between them. Reading a file clears the answer, loads the lines and lets the virtual
 * ConteudoToProperty of the concrete class fill the fields. Lines with identification 899 hold the
 * program's own data: the setters here write some of them, and ProcessarTipoInterno turns them
 * back into fields. The list totals and the remaining balance are computed from the decoded
 * fields, and CriarResposta picks the class that fits a gateway.
 */
#include "tef/KvTEFResp.h"

#include "tef/KvTEFCliSiTefComum.h"
#include "tef/KvTEFDCliDTEF.h"
#include "tef/KvTEFDPayGoWeb.h"
#include "tef/KvTEFDTicketCar.h"

namespace kv::tef {

void TKvTEFResp::setCNFEnviado(bool b)
{
    cnfEnviado_ = b;
    Conteudo.GravaInformacao(899, 1, b ? QStringLiteral("S") : QStringLiteral("N"));
}

// Puts back the state of a new object. A field added to the class must be reset here too, or
// LeArquivo would carry the value of the previous answer into the next one.
void TKvTEFResp::Clear()
{
    Conteudo.Clear();
    Header.clear(); ID = 0; DocumentoVinculado.clear();
    ValorTotal = ValorOriginal = Saque = Desconto = TaxaServico = 0;
    Moeda = 0; CMC7.clear(); TipoPessoa = QLatin1Char(' '); DocumentoPessoa.clear(); DataCheque = {};
    Rede.clear(); NSU.clear(); Finalizacao.clear(); StatusTransacao.clear(); TipoTransacao = 0;
    CodigoAutorizacaoTransacao.clear(); NumeroLoteTransacao = 0;
    DataHoraTransacaoHost = DataHoraTransacaoLocal = DataHoraTransacaoComprovante = DataHoraTransacaoCancelada = {};
    NSUTransacaoCancelada.clear(); TipoParcelamento = QtdParcelas = 0; DataPreDatado = {};
    QtdLinhasComprovante = 0; TextoEspecialOperador.clear(); TextoEspecialCliente.clear(); Autenticacao.clear();
    Banco.clear(); Agencia.clear(); AgenciaDC.clear(); Conta.clear(); ContaDC.clear(); Cheque.clear(); ChequeDC.clear();
    NomeAdministradora.clear(); Trailer.clear(); BIN.clear(); CodigoBandeiraPadrao.clear();
    // Replaced by a fresh list because the vector's own clear() would empty the titles but leave
    // the two totals beside them.
    CorrespBancarios = TKvTEFRespListaCB();
    CodigoOperadoraCelular.clear(); NomeOperadoraCelular.clear(); NumeroRecargaCelular.clear(); ValorRecargaCelular = 0;
    Parcelas.clear(); ImagemComprovante1aVia.clear(); ImagemComprovante2aVia.clear();
    arqBackup_.clear(); ArqRespPendente.clear(); Confirmar = false; cnfEnviado_ = false; ViaClienteReduzida = false;
    DataVencimento = {}; Instituicao.clear();
    ModalidadePagto.clear(); ModalidadePagtoDescrita.clear(); ModalidadePagtoExtenso.clear(); CodigoRedeAutorizada.clear();
    Debito = Credito = Voucher = Digitado = false;
    ParceladoPor = TKvTEFRespParceladoPor::parcNenhum; ValorEntradaCDC = 0; DataEntradaCDC = {};
    TipoOperacao = TKvTEFRespTipoOperacao::opOutras; NFCeSAT = TKvTEFRespNFCeSAT();
    IdPagamento = IdRespostaFiscal = 0;
    SerialPOS.clear(); Estabelecimento.clear(); QRCode.clear(); IdCarteiraDigital.clear(); NomeCarteiraDigital.clear();
    CodigoPSP.clear(); NSU_TEF.clear(); Sucesso = false;
}

void TKvTEFResp::Assign(const TKvTEFResp& s)
{
    // Plain copy of every value, then decode the copied lines again.
    Conteudo.Assign(s.Conteudo);
    // The fields are copied one by one because some values may exist only there and not in the
    // lines. A new field needs its place in this list as well.
    Header = s.Header; ID = s.ID; DocumentoVinculado = s.DocumentoVinculado;
    ValorTotal = s.ValorTotal; ValorOriginal = s.ValorOriginal; Saque = s.Saque; Desconto = s.Desconto;
    TaxaServico = s.TaxaServico; Moeda = s.Moeda; CMC7 = s.CMC7; TipoPessoa = s.TipoPessoa;
    DocumentoPessoa = s.DocumentoPessoa; DataCheque = s.DataCheque; Rede = s.Rede; NSU = s.NSU;
    Finalizacao = s.Finalizacao; StatusTransacao = s.StatusTransacao; TipoTransacao = s.TipoTransacao;
    CodigoAutorizacaoTransacao = s.CodigoAutorizacaoTransacao; NumeroLoteTransacao = s.NumeroLoteTransacao;
    DataHoraTransacaoHost = s.DataHoraTransacaoHost; DataHoraTransacaoLocal = s.DataHoraTransacaoLocal;
    DataHoraTransacaoComprovante = s.DataHoraTransacaoComprovante;
    DataHoraTransacaoCancelada = s.DataHoraTransacaoCancelada; NSUTransacaoCancelada = s.NSUTransacaoCancelada;
    TipoParcelamento = s.TipoParcelamento; QtdParcelas = s.QtdParcelas; DataPreDatado = s.DataPreDatado;
    QtdLinhasComprovante = s.QtdLinhasComprovante; TextoEspecialOperador = s.TextoEspecialOperador;
    TextoEspecialCliente = s.TextoEspecialCliente; Autenticacao = s.Autenticacao;
    Banco = s.Banco; Agencia = s.Agencia; AgenciaDC = s.AgenciaDC; Conta = s.Conta; ContaDC = s.ContaDC;
    Cheque = s.Cheque; ChequeDC = s.ChequeDC; NomeAdministradora = s.NomeAdministradora; Trailer = s.Trailer;
    BIN = s.BIN; CodigoBandeiraPadrao = s.CodigoBandeiraPadrao;
    CorrespBancarios.assign(s.CorrespBancarios.begin(), s.CorrespBancarios.end());
    CodigoOperadoraCelular = s.CodigoOperadoraCelular; NomeOperadoraCelular = s.NomeOperadoraCelular;
    NumeroRecargaCelular = s.NumeroRecargaCelular; ValorRecargaCelular = s.ValorRecargaCelular;
    Parcelas = s.Parcelas; ImagemComprovante1aVia = s.ImagemComprovante1aVia;
    ImagemComprovante2aVia = s.ImagemComprovante2aVia; arqBackup_ = s.arqBackup_;
    ArqRespPendente = s.ArqRespPendente; Confirmar = s.Confirmar; cnfEnviado_ = s.cnfEnviado_;
    ViaClienteReduzida = s.ViaClienteReduzida; DataVencimento = s.DataVencimento; Instituicao = s.Instituicao;
    ModalidadePagto = s.ModalidadePagto; ModalidadePagtoDescrita = s.ModalidadePagtoDescrita;
    ModalidadePagtoExtenso = s.ModalidadePagtoExtenso; CodigoRedeAutorizada = s.CodigoRedeAutorizada;
    Debito = s.Debito; Credito = s.Credito; Voucher = s.Voucher; Digitado = s.Digitado;
    ParceladoPor = s.ParceladoPor; ValorEntradaCDC = s.ValorEntradaCDC; DataEntradaCDC = s.DataEntradaCDC;
    TipoOperacao = s.TipoOperacao; NFCeSAT = s.NFCeSAT; IdPagamento = s.IdPagamento;
    IdRespostaFiscal = s.IdRespostaFiscal; SerialPOS = s.SerialPOS; Estabelecimento = s.Estabelecimento;
    QRCode = s.QRCode; IdCarteiraDigital = s.IdCarteiraDigital; NomeCarteiraDigital = s.NomeCarteiraDigital;
    CodigoPSP = s.CodigoPSP; NSU_TEF = s.NSU_TEF; Sucesso = s.Sucesso;
    // A virtual call: the lines are decoded by the rules of the destination's class, not those of
    // the source.
    ConteudoToProperty();
}

// Decodes one line of the program's own 899 group and ignores the others. The sequence selects the
// field: 1 is the confirmation flag, the values from 100 hold data of the answer itself. Unknown
// sequences are skipped without an error. Subclasses take their own sequences first and pass the
// rest on to this method.
void TKvTEFResp::ProcessarTipoInterno(TKvTEFLinha& l)
{
    if (l.Identificacao() != 899)
        return;
    TKvInformacao& i = l.Informacao();
    switch (l.Sequencia()) {
    case 1: cnfEnviado_ = i.AsString().toUpper() == QLatin1String("S"); break;
    case 100: Header = i.AsString(); break;
    case 101: ID = i.AsInteger(); break;
    case 102: DocumentoVinculado = i.AsString(); break;
    // Added, not assigned: with 10.00 already in the field, a line of 5.00 gives 15.00.
    case 103: ValorTotal += i.AsFloat(); break;
    case 104: Rede = i.AsString(); break;
    case 500: IdPagamento = i.AsInteger(); break;
    case 501: IdRespostaFiscal = i.AsInteger(); break;
    case 502: SerialPOS = i.AsString(); break;
    case 503: Estabelecimento = i.AsString(); break;
    default: break;
    }
}

void TKvTEFResp::LeArquivo(const QString& nomeArquivo)
{
    // Clear has to come before the read, because it empties Conteudo as well. It also wipes
    // ArqBackup, so a backup name must be set after this call.
    Clear();
    Conteudo.LeArquivo(nomeArquivo);
    ConteudoToProperty();
}

// ---- TKvTEFDResp -------------------------------------------------------

void TKvTEFDResp::setIndiceFPG_ECF(const QString& s)
{
    indice_ = s;
    Conteudo.GravaInformacao(899, 2, s);
}

void TKvTEFDResp::setOrdemPagamento(int o)
{
    ordem_ = o;
    // Order 0 is stored as an empty text, any other as its digits: 2 becomes "2".
    Conteudo.GravaInformacao(899, 3, o == 0 ? QString() : QString::number(o));
}

// Sequences 2 and 3 of group 899 belong to this class. The final else must stay, since the header,
// ID and amount lines are decoded in the base class.
void TKvTEFDResp::ProcessarTipoInterno(TKvTEFLinha& l)
{
    if (l.Identificacao() == 899 && l.Sequencia() == 2)
        indice_ = l.Informacao().AsString();
    else if (l.Identificacao() == 899 && l.Sequencia() == 3)
        ordem_ = l.Informacao().AsInteger();
    else
        TKvTEFResp::ProcessarTipoInterno(l);
}

void TKvTEFDResp::Clear()
{
    // The base part goes first, then this level's fields. TipoGP is left alone, so an object keeps
    // its gateway kind when it is reused for another file.
    TKvTEFResp::Clear();
    indice_.clear();
    ordem_ = 0;
}

void TKvTEFDResp::Assign(const TKvTEFResp& src)
{
    // A source that is not a TKvTEFDResp has none of these three fields, and the current ones are
    // then kept. They are set before the base Assign because that call ends by decoding the lines,
    // which finds them already in place.
    if (auto* d = dynamic_cast<const TKvTEFDResp*>(&src)) {
        TipoGP = d->TipoGP;
        indice_ = d->indice_;
        ordem_ = d->ordem_;
    }
    TKvTEFResp::Assign(src);
}

// ---- lists -------------------------------------------------------------

double TKvTEFRespostasPendentes::TotalPago() const
{
    double t = 0;
    // Cash handed out is not payment for the sale: a total of 100.00 with a Saque of 20.00 counts
    // as 80.00. Rounding is done once, on the sum.
    for (const auto& r : itens_)
        t += r->ValorTotal - r->Saque;
    return RoundTo2Even(t);
}

double TKvTEFRespostasPendentes::TotalDesconto() const
{
    double t = 0;
    for (const auto& r : itens_)
        t += r->Desconto;
    // Returned with the sign turned: discounts of 3.00 and 2.00 give -5.00.
    return -RoundTo2Even(t);
}

double TKvTEFDRespostasPendentes::SaldoRestante() const
{
    double t = 0;
    // Only answers whose payment order is still 0 reduce the balance; those with an order are left
    // out. With SaldoAPagar 100.00 and one answer of total 60.00, Saque 10.00 and Desconto 5.00,
    // 55.00 is covered and 45.00 remains. The result turns negative when the answers cover more
    // than the balance.
    for (const auto& r : itens_)
        if (auto* d = dynamic_cast<const TKvTEFDResp*>(r.get()); d && d->OrdemPagamento() == 0)
            t += d->ValorTotal - d->Saque + d->Desconto;
    return RoundTo2Even(SaldoAPagar - RoundTo2Even(t));
}

std::unique_ptr<TKvTEFDResp> CriarResposta(TKvTEFDTipo tipo)
{
    if (tipo == TKvTEFDTipo::gpPayGo)
        return std::make_unique<TKvTEFDRespPayGo>();
    if (tipo == TKvTEFDTipo::gpCliSiTef)
        return std::make_unique<TKvTEFDRespCliSiTef>();
    if (tipo == TKvTEFDTipo::gpCliDTEF)
        return std::make_unique<TKvTEFDRespCliDTEF>();
    if (tipo == TKvTEFDTipo::gpTicketCar)
        return std::make_unique<TKvTEFDRespTicketCar>();
    if (tipo == TKvTEFDTipo::gpPayGoWeb)
        return std::make_unique<TKvTEFDRespPayGoWeb>();
    // Every other kind, gpNenhum included, gets the file-exchange answer. Its TipoGP is still
    // gpNenhum on return, as nothing here sets it.
    return std::make_unique<TKvTEFDRespTXT>();
}

} // namespace kv::tef
