// The store and audit tables, written once in a neutral notation that
// StoreSchema.cpp turns into each engine's CREATE TABLE / CREATE INDEX text.
//
//   table NAME                       starts a table
//     COLUMN type [not null] [default V]
//     key (A, B)                     primary key
//     unique NAME (A, B)             unique index
//     index NAME (A, B)              plain index
//     prefix NAME (A)                index for LIKE 'text%' searches
//
// Types: int, smallint, bigint, identity (generated integer key), text(n),
// flag (one character: 'S'/'N' and the like), money (2 decimals), qty
// (3 decimals), price (unit price, 3 decimals), rate (percentages, 4
// decimals), float, date, datetime, clob (long text such as XML), blob.
// Names keep the spelling the stations use in their statements.
#include "db/StoreSchema.h"

namespace kv::storedb::detail {

// Nothing in this text is checked when the program is built: parseSchema reads it at run time and
// a malformed line surfaces as SchemaError. Lines starting with # are notes inside the string,
// allowed between columns too. A change here must come with a higher kSchemaVersion, because a
// station file already carrying the current version is opened without applying the schema.
// BICOSABASTHIST.ID is a plain int, not identity, since it repeats the IDs generated in
// BICOSABAST; a column added to one usually belongs in the other. The header's extern declaration
// gives this const pointer external linkage; without that include it would be private to this
// file.
const char* const kStoreSchemaText = R"KV(
# Version of the schema applied to this database (BANCO: LOJA or AUDITORIA).
table ESQUEMA_VERSAO
  BANCO text(20) not null
  VERSAO int not null
  DATA_APLICACAO datetime
  key (BANCO)

# ---------------------------------------------------------------- company
table CONTRIBUINTE
  ID int not null
  CNPJ text(20)
  RAZAOSOCIAL text(100)
  NOMEFANTASIA text(100)
  IE text(14)
  ISENTO_IE flag
  IM text(14)
  CNAE text(20)
  ENDERECO text(100)
  NUMERO text(50)
  COMPLEMENTO text(50)
  BAIRRO text(50)
  CODMUN int
  CIDADE text(50)
  UF text(2)
  CEP text(20)
  FONE1 text(20)
  FONE2 text(20)
  EMAIL text(100)
  RESPONSAVEL text(80)
  RAMO int
  TIPO_RESTAURANTE text(50)
  JUROS float
  MULTA float
  TIPO_JUROS flag
  DIAS int
  FLAG_DEVEDOR flag
  FLAG_LIMITE flag
  REGIME int
  CSOSN text(10)
  OBSFISCO text(100)
  OBSCONT text(100)
  CORGAO int
  SEQ_NFE int
  SERIE_NFE text(3)
  OBS_NFE text(500)
  DATA_SCAN datetime
  SEQ_SCAN int
  SERIE_SCAN text(3)
  OBS_SCAN text(200)
  SEQ_NFCE int
  SERIE_NFCE int
  SEQ_CUPOM int default 0
  DATA_PEDIDO datetime
  SEQ_PEDIDO int default 0
  PIX_TIPOPSP int
  PIX_TIPOAMB int
  PIX_TIPOCHAVE int
  PIX_CHAVEPIX text(200)
  PIX_TIPOQR int
  PIX_CLIENTID text(200)
  PIX_CLIENTSECRET text(200)
  PIX_APP_DEVKEY text(200)
  PIX_VERSAOAPI_BB int
  PIX_CAMINHOCERT text(500)
  PIX_CAMINHOKEY text(500)
  PIX_CERTIFICADO blob
  PIX_KEY blob
  TOKEN_PICPAY text(500)
  ACCESSKEY_SHIPAY text(100)
  SECRETKEY_SHIPAY text(200)
  CLIENTID_GN text(200)
  CLIENTSECRET_GN text(200)
  SANDBOX_GN flag
  CERTIFICADO_SERIE text(255)
  CERTIFICADO_SENHA text(50)
  CERTIFICADO_ID_TOKEN int
  CERTIFICADO_ID_CSC text(500)
  CERTIFICADO_TIPO_EMISSAO int
  CERTIFICADO_CAMINHO text(500)
  CERTIFICADO_FORMAEMISSAO int
  CERTIFICADO_MODELODF int
  CERTIFICADO_VERSAODF int
  CERTIFICADO_AMBIENTE int
  CERTIFICADO_PATHSCHEMA text(500)
  VALIDADE_CER datetime
  EMAIL_SSL flag
  EMAIL_METODO_SSL int
  EMAIL_HOST text(100)
  EMAIL_AUTENTICA flag
  EMAIL_USUARIO text(100)
  EMAIL_SENHA text(50)
  EMAIL_TIMEOUT int
  EMAIL_PORTA text(30)
  LOGOMARCA text(500)
  FLAG_FRETE flag
  LOTESMS int
  SEQSMS int
  IND1 text(200)
  IND2 text(200)
  IND3 text(200)
  IND4 text(200)
  IND5 text(200)
  IND6 text(200)
  IND7 text(200)
  IND8 text(200)
  IND9 text(200)
  IND10 text(200)
  IND11 text(200)
  IND12 text(200)
  IND13 text(200)
  IND14 text(200)
  IND15 text(200)
  IND16 text(200)
  IND17 text(200)
  CPF_RESP text(20)
  QUALIFICACAO_RESP text(100)
  EMAIL_RESP text(100)
  FONE_RESP text(20)
  FAX_RESP text(20)
  CEP_RESP text(15)
  ENDERECO_RESP text(80)
  BAIRRO_RESP text(60)
  CIDADE_RESP text(60)
  UF_RESP text(2)
  NUMERO_RESP text(50)
  COMPLEMENTO_RESP text(50)
  CAIXA_POSTAL text(20)
  CEP_CP text(15)
  NORMA text(50)
  PERFIL_EMP flag
  key (ID)

# Station identity: the serial of this installation and one terminal row
# per station serial.
table CHAVES
  SERIAL text(50) not null

table ECF
  ID identity
  SERIAL text(50) not null
  DATA_SB datetime
  VERSAO_SB text(20)
  MARCA text(50)
  MODELO text(50)
  AUTORIZACAO text(100)
  TIPO text(20)
  ECF_CAIXA int
  ECF_LOJA text(20)
  IND_DIN text(10)
  IND_CHEQUE text(10)
  IND_CARTAO text(10)
  IND_VALE text(10)
  IND_PRAZO text(10)
  ID_CONTRIBUINTE int
  CNPJ text(20)
  IE text(20)
  IM text(20)
  RAZAOSOCIAL text(100)
  FLAG_EXCLUSAO flag
  FLAG_SIS flag
  DATAHORALX datetime
  SERIAL_ALTERA text(50)
  # the station holding the serial: host name and station folder
  ESTACAO text(200)
  unique UX_ECF_SERIAL (SERIAL)

table SHOUSE
  VERSAO text(20)
  LAUDO text(50)
  NOME text(100)
  RAZAOSOCIAL text(100)
  CNPJ text(20)

table VERSOES
  APP text(50) not null
  VERSAO text(20)
  DATA_VERSAO datetime
  DATA_ATUALIZACAO datetime
  ESTACAO text(100)
  index IX_VERSOES_APP (APP, ESTACAO)

table SCRIPT
  ID int not null
  DESCRICAO text(200)
  SCRIPT clob
  TIPO text(20)
  key (ID)

# Key generator: one row per key name.
table NUMERADOR
  TABELA text(50) not null
  SEQUENCIAL int not null default 0
  key (TABELA)

# ---------------------------------------------------- users and permissions
table GrupoFuncoes
  CODIGO int not null
  DESCRICAO text(50)
  key (CODIGO)

table FUNCOES
  TAG int not null
  DESCRICAO text(100)
  ID_GRUPO int
  COMENTARIO text(500)
  Chave int
  Ctrl flag
  key (TAG)

table PERFIL
  CODIGO identity
  DESCRICAO text(50)
  AUTORIZADESCITEM flag
  AUTORIZADESCCF flag
  AUTORIZALIMITE flag
  AUTORIZAACRESITEM flag
  AUTORIZAACRESCF flag
  DESCONTOITEM float
  DESCONTOCF float
  VALORLIMITE float
  ACRESCIMOITEM float
  ACRESCIMOCF float
  AUTORIZAPV flag
  FLAG_LIBERADEV flag
  FLAG_ESTOQUE flag
  FLAG_PEDIDOF flag
  FLAG_LIBERALIM flag

table PERFIL_FUNCAO
  ID_PERFIL int not null
  ID_FUNCAO int not null
  Ativo flag
  key (ID_PERFIL, ID_FUNCAO)

table USUARIO
  ID identity
  NOMEUSUARIO text(50)
  PASSWORD text(20)
  NOMECOMPLETO text(60)
  ID_PERFIL int
  ID_VENDEDOR int
  ADMINISTRADOR flag
  BLOQUEADO flag
  index IX_USUARIO_NOME (NOMEUSUARIO)

table VENDEDOR
  ID int not null
  NOME text(80)
  FONE1 text(20)
  FONE2 text(20)
  EMAIL text(100)
  SENHA text(20)
  INATIVO flag
  # Printed under the attendant's signature on the shift statement.
  CPF text(20)
  RG text(20)
  key (ID)

table VENDEDOR_EMPRESA
  ID_VENDEDOR int not null
  ID_CONTRIBUINTE int not null
  key (ID_VENDEDOR, ID_CONTRIBUINTE)

# Attendant identification cards read at the pump.
table CARTAO_ID
  ID identity
  ID_VENDEDOR int
  IDENTFID text(200)
  DATA_CANC datetime
  MOTIVO text(100)
  index IX_CARTAO_ID_IDENTFID (IDENTFID)
  index IX_CARTAO_ID_VENDEDOR (ID_VENDEDOR)

# ---------------------------------------------------------------- places
table TUF
  HANDLE int not null
  CSIGLAUF text(2)
  CNOME text(50)
  key (HANDLE)

table tcidade
  HANDLE int not null
  CNOME text(60)
  FK_UF int
  FK_PAIS int
  CODMUN int
  key (HANDLE)

table CIDADE
  CODMUN int not null
  CIDADE text(60)
  UF text(2)
  key (CODMUN)
  index IX_CIDADE_NOME (CIDADE)

# --------------------------------------------------------------- products
table GRUPOSGERAL
  ID int not null
  DESCRICAO text(100)
  key (ID)

table GRUPOS
  CODIGO int not null
  DESCRICAO text(100)
  ID_GRUPO_GERAL int
  IMG text(255)
  key (CODIGO)

table DEPOSITO
  ID int not null
  DESCRICAO text(100)
  TIPO text(20)
  key (ID)

# TIPO holds a number as text: 2 fuel, 6 sold by variant, 8 kitchen item.
table PRODUTOS
  ID int not null
  EAN text(20)
  NCM text(10)
  DESCRICAO text(120)
  UNIDADE text(6)
  TIPO text(2)
  VALOR_VENDA price
  VL_ATACADO price
  VALOR_CUSTO price
  COD_SAC text(20)
  ESTOQUE qty
  ESTOQUE_MIN qty
  QTD_DEPOSITO qty
  ICMS_STB text(3)
  ICMS_ALIQ rate
  ISS_ALIQ rate
  ICMS_IAT flag
  ICMS_IPPT flag
  ID_GRUPO_GERAL int
  ID_GRUPO int
  ID_FICHA int
  INATIVO flag
  NOMETOUCH text(60)
  IMG text(255)
  key (ID)
  index IX_PRODUTOS_EAN (EAN)
  prefix IX_PRODUTOS_EAN_PREFIXO (EAN)
  prefix IX_PRODUTOS_DESCRICAO (DESCRICAO)
  index IX_PRODUTOS_ORDEM_DESCRICAO (DESCRICAO)
  index IX_PRODUTOS_TIPO (TIPO)

table PRODUTOS_EMPRESA
  ID_PRODUTO int not null
  ID_CONTRIBUINTE int not null
  VALOR_VENDA price
  VALOR_CUSTO price
  ESTOQUE qty
  INATIVO flag
  key (ID_PRODUTO, ID_CONTRIBUINTE)

table PRODUTOS_GRADE
  ID identity
  ID_PRODUTO int not null
  ID_GRADE text(20) not null
  DESCRICAO text(100)
  VALOR price
  ESTOQUE qty
  GRADE_BARRAS text(20)
  INATIVO flag
  unique UX_PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE)
  index IX_PRODUTOS_GRADE_BARRAS (GRADE_BARRAS)
  index IX_PRODUTOS_GRADE_ID_GRADE (ID_GRADE)

table PRODUTOS_DEPOSITO
  ID_PRODUTO int not null
  ID_DEPOSITO int not null
  VALOR price
  key (ID_PRODUTO, ID_DEPOSITO)

# Daily stock snapshot: one row per product variant and day.
table PRODUTOS_MES
  DATA date not null
  ID_PRODUTO int not null
  DESCRICAO text(230)
  QTD_ESTOQUE qty
  QTD_DEPOSITO qty
  QTD_AVARIA qty
  VALOR_VENDA price
  COD_GRADE text(20) not null
  VALOR_CUSTO price
  unique UX_PRODUTOS_MES (DATA, ID_PRODUTO, COD_GRADE)

table TABELA_PRECO
  ID int not null
  DESCRICAO text(50)
  key (ID)

# TIPO: empty or 'P' fixed price VALOR; 'D' discount / 'A' surcharge of PERCENTUAL.
table TABELA_PRECO_PROD
  ID identity
  ID_TABELA int not null
  ID_PRODUTO int not null
  VALOR price
  TIPO flag
  PERCENTUAL rate
  ID_CONTRIBUINTE int
  index IX_TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO)

# Medicine price table of the pharmacy lookup.
table ABCFARMA
  EAN text(20)
  NOME text(100)
  DESCRICAO text(200)
  COMPOSICAO text(200)
  NOME_FABRICANTE text(100)
  DESCRICAO_TIPO_PRODUTO text(50)
  PRODUTO_REFERENCIA text(100)
  PF_18 money
  PMC_18 money
  index IX_ABCFARMA_EAN (EAN)

table FALTAS_MED
  ID identity
  DATA datetime
  ID_PRODUTO int
  DESCRICAO text(100)
  REGISTRO_ANVISA text(30)
  COMPOSICAO text(200)
  APRESENTACAO text(200)
  QTD qty
  VL_CUSTO price
  DATA_PEDIDO datetime
  QTD_PEDIDO qty
  TIPO text(20)
  ID_CAIXA int
  FLAG_SEL flag

# -------------------------------------------------------------- customers
# TIPO_CAD: 1, 4, 5, 7 customers; 2 institutions (acquirers when INSTPAG = 'S').
table CLIENTES
  ID int not null
  RAZAOSOCIAL text(100)
  NOMEFANTASIA text(100)
  CPF_CNPJ text(20)
  IE text(20)
  ENDERECO text(100)
  NUMERO text(50)
  COMPLEMENTO text(50)
  BAIRRO text(50)
  CIDADE text(50)
  CEP text(20)
  UF text(2)
  CODMUN int
  FONE1 text(20)
  FONE2 text(20)
  EMAIL text(100)
  LIMITE money
  TABELA int
  TIPO_CAD int
  INSTPAG flag
  DIA_VENC int
  DIAS int
  INATIVO flag
  key (ID)
  index IX_CLIENTES_CPF_CNPJ (CPF_CNPJ)
  prefix IX_CLIENTES_CPF_CNPJ_PREFIXO (CPF_CNPJ)
  prefix IX_CLIENTES_RAZAOSOCIAL (RAZAOSOCIAL)
  index IX_CLIENTES_ORDEM_RAZAOSOCIAL (RAZAOSOCIAL)

table CLIENTES_VEICULO
  ID identity
  ID_CLIENTE int
  PLACA text(10)
  RENAVAN text(20)
  MARCA text(50)
  MODELO text(50)
  ANO text(10)
  index IX_CLIENTES_VEICULO_PLACA (PLACA)

# Receivables of customer accounts (key HANDLE from NUMERADOR).
table TNOTADUPLICATA
  HANDLE int not null
  TNOTA int
  CNUMERO text(60)
  DVENCIMENTO datetime
  NVALOR money
  TBANCO int
  IMPRESSAO flag
  SEQ_REMESSA text(20)
  FK_CLIENTE int
  TIPO flag
  IDUSUARIO int
  NOMEUSUARIO text(50)
  NUMEROCAIXA int
  N_CUPOM int
  SERIAL text(60)
  SALDO money
  DATA_PAG_ULT datetime
  VALOR_PAG_ULT money
  FLAG_ENTRADA flag
  COD_PLANO int
  DATA_VENDA datetime
  JUROS money
  MULTA money
  VALE text(20)
  ID_CONTRIBUINTE int
  DATA_DISPENSA datetime
  ID_VINCULADA int
  ID_TURNO int
  ID_PRODUTO int
  DESCRICAO text(200)
  PRECO price
  QTD qty
  PLACA text(20)
  KM text(30)
  ID_CONTA int
  SEQ_BOLETO text(20)
  BARRAS text(100)
  LINK text(200)
  PDF text(200)
  ID_COBRANCA int
  STATUS text(100)
  key (HANDLE)
  index IX_TNOTADUPLICATA_CLIENTE (FK_CLIENTE, SALDO)
  index IX_TNOTADUPLICATA_CUPOM (N_CUPOM, SERIAL)

table TNOTADUPLICATA_PAG
  ID identity
  ID_CLIENTE int
  ID_FORMA text(10)
  FORMA_RETAGUARDA text(20)
  VALOR money
  DATA_PAG date
  HORA_PAG datetime
  COO int
  SERIAL text(60)
  IDUSUARIO int
  NOMEUSUARIO text(50)
  NUMEROCAIXA int
  JUROS money
  MULTA money
  DESCONTO money
  VALOR_PAG money
  SEQUENCIAL int
  index IX_TNOTADUPLICATA_PAG_CAIXA (NUMEROCAIXA)

# A receivable as it stood when a payment came in.
table TNOTADUPLICATA_REC
  ID identity
  HANDLE int
  TNOTA int
  CNUMERO text(60)
  DVENCIMENTO datetime
  NVALOR money
  TBANCO int
  IMPRESSAO flag
  SEQ_REMESSA text(20)
  FK_CLIENTE int
  TIPO flag
  IDUSUARIO int
  NOMEUSUARIO text(50)
  NUMEROCAIXA int
  N_CUPOM int
  SERIAL text(60)
  SALDO money
  DATA_PAG_ULT datetime
  VALOR_PAG_ULT money
  FLAG_ENTRADA flag
  COD_PLANO int
  DATA_VENDA datetime
  JUROS money
  MULTA money
  SEQUENCIAL int
  index IX_TNOTADUPLICATA_REC_HANDLE (HANDLE)

# Credit notes from goods returns; TIPOa_PEDIDO is spelled as the stations use it.
table NOTA_CREDITO
  ID identity
  ID_CLIENTE int
  COO int
  SERIAL text(60)
  ID_PEDIDO int
  TIPOa_PEDIDO text(1)
  VALOR money
  DATA date
  HORA datetime
  ID_USUARIO int
  DATA_USO datetime
  ID_USUARIO_USO int
  VALOR_USO money
  SALDO money
  ID_CAIXA int
  index IX_NOTA_CREDITO_CLIENTE (ID_CLIENTE)

# ---------------------------------------------------------------- payments
table TIPOS_PAG
  ID int not null
  DESCRICAO text(50)
  ID_CONTA int
  key (ID)

# Card brands of one acquirer; GP = TEF manager, TIPO_CART = card kind.
table CF_BANDEIRA
  ID identity
  DESCRICAO text(50)
  GP int
  ID_CLIENTE int
  PRAZO int
  TIPO_CART int
  TAXA money
  ID_CONTA int
  ID_CONTRIBUINTE int
  TAB_SEFAZ text(5)
  ID_TABELA int

# ------------------------------------------------------------------- till
table CAIXA
  ID identity
  ID_USUARIO int not null
  DATA date
  HORA datetime
  SALDO_INICIAL money
  DATA_FECHA date
  HORA_FECHA datetime
  DATA_LIVRO date
  ID_CONTRIBUINTE int
  index IX_CAIXA_USUARIO (ID_USUARIO, DATA_FECHA)

table CAIXAFISICO
  ID identity
  DATA date
  ID_CAIXA int not null
  INDICE text(10)
  DESCRICAO text(50)
  VALOR money
  VALOR_CALC money
  index IX_CAIXAFISICO_CAIXA (ID_CAIXA)

table CAIXA_BICOS
  ID identity
  DATA date
  ID_CAIXA int not null
  NRBICO text(3)
  NRTANQUE text(3)
  NRBOMBA text(3)
  EI qty
  EF qty
  VENDAS qty
  PERDAS qty
  AFERICAO qty
  PRECO price
  VENDASVALOR money
  MIL int
  ID_CONTRIBUINTE int
  index IX_CAIXA_BICOS_CAIXA (ID_CAIXA, NRBICO)

table CAIXA_TANQUES
  ID identity
  ID_CAIXA int not null
  DATA date
  NRTANQUE text(3)
  QTD_A qty
  VENDAS qty
  QTD_F qty
  VENDASVALOR money
  QTD_FISICO qty
  PERDAS qty
  ENTRADA qty
  index IX_CAIXA_TANQUES_CAIXA (ID_CAIXA, NRTANQUE)

# Cash movements of a till outside a sale (key from NUMERADOR).
table CF_DESPESAS
  ID int not null
  ID_CAIXA int
  DATA datetime
  VALOR money
  HISTORICO text(100)
  TIPO text(20)
  ID_VENDEDOR int
  ID_CONTRIBUINTE int
  key (ID)
  index IX_CF_DESPESAS_CAIXA (ID_CAIXA)

# ---------------------------------------------------------------- coupons
# A coupon is (COO, SERIAL). The FLAG_ columns and the answer columns are the
# hand-off with the NFC-e emission service.
table CF_CUPOM
  COO int not null
  SERIAL text(60) not null
  ID_CONTRIBUINTE int
  DATA_MOVIMENTO date
  DATAHORA datetime
  DATASAIDA datetime
  ID_CLIENTE int
  CPF_CNPJ text(20)
  NOME text(100)
  ENDERECO text(100)
  NUMERO text(50)
  COMPLEMENTO text(50)
  BAIRRO text(50)
  CEP text(20)
  UF text(2)
  CIDADE text(50)
  CODMUN int
  PLACA text(20)
  HODOMETRO text(20)
  ECF_TIPO text(20)
  ECF_MARCA text(50)
  ECF_MODELO text(50)
  CCF text(10)
  ECF_CAIXA int
  ECF_LOJA text(20)
  VALOR money
  DESCONTO money
  ACRESCIMO money
  VALOR_LIQUIDO money
  ID_CAIXA int
  CANCELADO flag
  NAOFISCAL flag
  STATUS text(50)
  FLAG_SIS text(2)
  INFADICIONALNFCE clob
  FLAG_ENVIAR flag
  FLAG_CANCELAR flag
  FLAG_CONSULTA flag
  FLAG_REC flag
  CHAVEREC text(50)
  NOTAREC text(20)
  FLAG_RETORNO flag
  MSG_RETORNO text(5000)
  XML_RETORNO clob
  XML_CANCELAMENTO clob
  JUSTIFICATIVA_CANCELAMENTO text(255)
  PROTOCOLONFCE text(50)
  PROTOCOLONFCECANCEL text(50)
  CHAVENFCE text(50)
  NUMERONFCE int
  SERIENFCE int
  key (COO, SERIAL)
  index IX_CF_CUPOM_ENVIAR (FLAG_ENVIAR)
  index IX_CF_CUPOM_RETORNO (FLAG_RETORNO)
  index IX_CF_CUPOM_CONSULTA (FLAG_CONSULTA)
  index IX_CF_CUPOM_CAIXA (ID_CAIXA)
  index IX_CF_CUPOM_DATA (DATA_MOVIMENTO)
  index IX_CF_CUPOM_CHAVE (CHAVENFCE)
  index IX_CF_CUPOM_SEM_PROTOCOLO (SERIAL, PROTOCOLONFCE, FLAG_RETORNO)
  index IX_CF_CUPOM_SEM_PROTOCOLO_DATA (SERIAL, PROTOCOLONFCE, DATA_MOVIMENTO)
  # Since version 5: a station's coupons of some days (kitchen-ticket count,
  # NFC-e list) by both columns, so the planner never walks a whole station.
  index IX_CF_CUPOM_SERIAL_DATA (SERIAL, DATA_MOVIMENTO)
  # Since version 5: a coupon by its NFC-e number (goods return, protocol).
  index IX_CF_CUPOM_NUMERO (NUMERONFCE, SERIENFCE)

table CF_CUPOM_ITEM
  COO int not null
  SERIAL text(60) not null
  ITEM int not null
  ID_CONTRIBUINTE int
  ID_DEPOSITO int
  ID_PRODUTO int
  QTD qty
  VALOR price
  DESCONTO money
  ACRESCIMO money
  VALOR_LIQ money
  VL_TOTAL_PROD money
  ALIQ rate
  UNIDADE text(6)
  STB text(3)
  IAT flag
  IPPT flag
  ECF_CAIXA int
  ECF_LOJA text(20)
  TANQUE text(3)
  BOMBA text(3)
  BICO text(3)
  EI qty
  EF qty
  IDF_CLIENTE text(200)
  IDF_VENDEDOR text(200)
  DESCRICAO text(200)
  DESCRICAO_ADIC text(100)
  DATA_ABAST datetime
  HORA_ABAST datetime
  SEQ_ABAST text(20)
  ID_VENDEDOR text(20)
  ID_GRADE text(20)
  SERIAL_PRODUTO text(50)
  CANCELADO flag
  ID_CAIXA int
  FLAG_AFERICAO flag
  DESCONTO_RAT money
  ACRESCIMO_RAT money
  QTD_I qty
  QTD_F qty
  VL_CUSTO price
  ID_LOTE int
  DATA_DEVOLUCAO datetime
  ID_USUARIO_DEV int
  QTD_DEVOLUCAO qty
  VALOR_DEVOLUCAO money
  ESTOQUE_I qty
  key (COO, SERIAL, ITEM)
  index IX_CF_CUPOM_ITEM_CAIXA (ID_CAIXA)
  index IX_CF_CUPOM_ITEM_PRODUTO (ID_PRODUTO)

# INDICE: 1 cash, 2 account, 3 card, 4 cheque, 5 wallet or Pix, 6 credit note.
table CF_CUPOM_FPG
  ID identity
  COO int not null
  SERIAL text(60) not null
  ITEM int
  VALOR money
  CANCELADO flag
  ID_CAIXA int
  INDICE text(10)
  DESCRICAO text(50)
  ID_CONTRIBUINTE int
  TIPO_CART int
  index IX_CF_CUPOM_FPG_CUPOM (COO, SERIAL)
  index IX_CF_CUPOM_FPG_CAIXA (ID_CAIXA)

# One row per card instalment (key from NUMERADOR).
table CF_BANDEIRAS_FPG
  ID int not null
  COO int
  SERIAL text(60)
  ID_BANDEIRA int
  NOME_BANDEIRA text(50)
  NSU text(50)
  REDE text(50)
  HOST text(50)
  DTHORA_TEF datetime
  VALOR money
  PARCELA int
  VENCIMENTO datetime
  VALOR_ORIG money
  TAXA money
  DESC_TAXA money
  SALDO_TAXA money
  ID_CONTRIBUINTE int
  key (ID)
  index IX_CF_BANDEIRAS_FPG_CUPOM (COO, SERIAL)

table CF_BANDEIRAS_COMP
  ID identity
  COO int
  SERIAL text(60)
  COMPROVANTE1 clob
  COMPROVANTE2 clob
  index IX_CF_BANDEIRAS_COMP_CUPOM (COO, SERIAL)

table CF_CARTEIRAS_FPG
  ID identity
  COO int
  SERIAL text(60)
  NOME_CARTEIRA text(50)
  ID_VENDA text(50)
  TIPO_PG text(50)
  DTHORA datetime
  VALOR money
  PENDENTE text(20)
  TIPO_PEND text(20)
  ENDTOEND text(200)
  IDDEV text(200)
  CANCELADO flag
  ID_CONTRIBUINTE int
  index IX_CF_CARTEIRAS_FPG_CUPOM (COO, SERIAL)
  index IX_CF_CARTEIRAS_FPG_VENDA (ID_VENDA)
  index IX_CF_CARTEIRAS_FPG_PENDENTE (PENDENTE)

# TIPO: origin of the change money, 'P' till or 'E' office.
table CF_CHEQUE
  ID identity
  COO int
  SERIAL text(60)
  BANCO text(20)
  AGENCIA text(20)
  CONTA text(20)
  CHEQUE text(20)
  CHEQUE_ORIG text(20)
  VALOR money
  ID_CAIXA int
  ID_CLIENTE int
  NOME text(100)
  DATA date
  HORA datetime
  DESCRICAO text(100)
  TIPO flag
  VALOR_TROCO money
  FORMA_TROCO text(20)
  ID_CONTRIBUINTE int
  index IX_CF_CHEQUE_CAIXA (ID_CAIXA)

table CF_NAOFISCAL
  ID identity
  NUMCOO int
  SERIAL text(60)
  NUMGRG int
  NUMGNF int
  CER int
  INDICE_PG text(10)
  DESCRICAO_PG text(50)
  INDICE_DOC text(10)
  DESCRICAO_DOC text(50)
  DATA date
  VALOR money
  NUMCDC int
  HORA datetime
  FLAG_SIS flag

table CF_RZ
  ID identity
  SERIAL text(60)
  DATA_MOVIMENTO date
  CRZ int
  COO_FINAL int
  CRO int
  VENDABRUTA money
  GT_FINAL money
  DATA_ENVIO datetime

# NFC-e number voiding requests handed to the emission service.
table INUTILIZAR_NFCE
  ANO int not null
  MODELO int not null
  SERIE int not null
  NUMERO_INICIAL int not null
  NUMERO_FINAL int not null
  JUSTIFICATIVA text(50)
  FLAG_ENVIAR flag
  FLAG_RETORNO flag
  MSG_RETORNO text(5000)
  PROTOCOLO text(50)
  XML_RETORNO clob
  DATA_RECIBO datetime
  ID_CONTRIBUINTE int
  key (ANO, MODELO, SERIE, NUMERO_INICIAL, NUMERO_FINAL)
  index IX_INUTILIZAR_NFCE_ENVIAR (FLAG_ENVIAR)
  index IX_INUTILIZAR_NFCE_RETORNO (FLAG_RETORNO)

# ------------------------------------------------------------ fuel station
table TANQUES
  NRTANQUE text(3) not null
  DESCRICAO text(75)
  DESC_RES text(20)
  ID_PRODUTO int
  ID_CONTRIBUINTE int not null
  FLAG_IESTOQ flag
  FLAG_ESTOQUE flag
  DATA_ESTOQUE datetime
  VOLUME qty
  QTD_ESTOQUE qty
  key (NRTANQUE, ID_CONTRIBUINTE)

table BOMBAS
  NRBOMBA text(3) not null
  SERIE text(50)
  FABRICANTE int
  NOME_FABRICANTE text(80)
  MODELO text(50)
  TIPO_MEDICAO smallint
  NUM_LACRE text(50)
  DT_APLICACAO datetime
  ID_CONTRIBUINTE int not null
  key (NRBOMBA, ID_CONTRIBUINTE)

table BICOS
  NRTANQUE text(3) not null
  NRBICO text(3) not null
  CODIGO int not null
  NOME text(75)
  NRBICO_CONCENTRADOR text(2)
  POSICAO_ST_CONCENTRADOR int
  NRBOMBA text(3)
  TABELA_PRECO text(30)
  EI qty
  DATAI datetime
  MIL int
  ID_CONTRIBUINTE int not null
  FLAG_BLOQ flag
  DATA_BLOQ datetime
  ENCERRANTE_BLOQ qty
  ENCERRANTE_MIL qty
  key (NRBICO, ID_CONTRIBUINTE)

# Nozzle positions read by the pump-automation program, rebuilt from BICOS.
table BICOSAP
  NRTANQUE text(3)
  NRBICO text(3)
  STATUS text(20)
  PRECO_LITRO price
  LITRAGEM qty
  CODIGO int
  NOME text(75)
  NRBICO_CONCENTRADOR text(2)
  POSICAO_ST_CONCENTRADOR int
  NRBOMBA text(3)
  TABELA_PRECO text(30)
  ID_CONTRIBUINTE int
  index IX_BICOSAP_NRBICO (NRBICO)

# Fuelings written by the pump-automation program. Pending while CUPOM is
# empty; CUPOM_SN = 1 while a station holds it for its next coupon.
table BICOSABAST
  ID identity
  NRBICO text(3)
  DATA datetime
  HORA datetime
  TOTAL_LITROS qty
  TOTAL_LITROS_AJUSTADO qty
  PRECO_UNITARIO price
  PRECO_UNITARIO_A price
  TOTAL_PAGAR money
  DESCONTO money
  ACRESCIMO money
  TOTAL_LIQUIDO money
  ENCERRANTE_ANTERIOR qty
  ENCERRANTE qty
  ENCERRANTEL_ANTERIOR qty
  ENCERRANTEL qty
  CARTAO text(200)
  CANAL text(2)
  TEMPO datetime
  REGISTRO int
  ST_FULL text(55)
  INTEGRIDADE int
  CHECKSUM int
  RESULTADO int
  CUPOM_SN int default 0
  TERMINAL text(50)
  CUPOM text(20)
  ID_CAIXA int
  index IX_BICOSABAST_CUPOM (CUPOM, CUPOM_SN)
  index IX_BICOSABAST_NRBICO (NRBICO, DATA)
  index IX_BICOSABAST_CAIXA (ID_CAIXA)
  # The forecourt's clean-up each second: rows without value, old sold rows.
  index IX_BICOSABAST_TOTAL (TOTAL_PAGAR)
  index IX_BICOSABAST_DATA (DATA)

# Lasting copy of the fuelings, same IDs as BICOSABAST.
table BICOSABASTHIST
  ID int not null
  NRBICO text(3)
  DATA datetime
  HORA datetime
  TOTAL_LITROS qty
  TOTAL_LITROS_AJUSTADO qty
  PRECO_UNITARIO price
  PRECO_UNITARIO_A price
  TOTAL_PAGAR money
  DESCONTO money
  ACRESCIMO money
  TOTAL_LIQUIDO money
  ENCERRANTE_ANTERIOR qty
  ENCERRANTE qty
  ENCERRANTEL_ANTERIOR qty
  ENCERRANTEL qty
  CARTAO text(200)
  CANAL text(2)
  TEMPO datetime
  REGISTRO int
  ST_FULL text(55)
  INTEGRIDADE int
  CHECKSUM int
  RESULTADO int
  CUPOM_SN int default 0
  TERMINAL text(50)
  CUPOM text(20)
  ID_CAIXA int
  key (ID)
  index IX_BICOSABASTHIST_NRBICO (NRBICO, DATA)
  index IX_BICOSABASTHIST_CAIXA (ID_CAIXA)

table TANQUES_ESTOQUE
  DATA date not null
  NRTANQUE text(3) not null
  ID_PRODUTO int not null
  DESCRICAO text(75)
  QTD_ESTOQUE qty
  VALOR_VENDA price
  VALOR_CUSTO price
  VOLUME qty
  unique UX_TANQUES_ESTOQUE (DATA, NRTANQUE, ID_PRODUTO)

# Pump interventions that broke the totalizer sequence.
table CF_BOMBAS
  ID identity
  TANQUE text(3)
  BICO text(3)
  BOMBA text(3)
  DATA date
  HORA datetime
  MOTIVO text(100)
  CNPJ_TEC text(20)
  CPF_TEC text(20)
  LACRE_ANTES text(50)
  LACRE text(50)
  EI qty
  EF qty
  FLAG_SIS flag
  JUSTIFICATIVA text(500)
  MEDIDAS text(500)

# ----------------------------------------------------------------- orders
# TIPO_PEDIDO: 'P' pre-sale, 'D' DAV, 'O' service order, 'R' table, 'E' delivery.
table CC_PEDIDO
  ID int not null
  TIPO_PEDIDO text(1) not null
  ID_LOJA int
  DATA_CADASTRO date
  DATA_ABERTURA datetime
  DATA_EMISSAO datetime
  COO int
  SERIAL text(60)
  CANCELADO flag
  DATA_PAG datetime
  ID_CLIENTE int
  CPF_CNPJ text(20)
  NOME text(100)
  ENDERECO text(100)
  BAIRRO text(50)
  CIDADE text(50)
  CEP text(20)
  UF text(2)
  FONE1 text(20)
  FONE2 text(20)
  EMAIL text(100)
  ID_VENDEDOR int
  DESCONTO money
  ACRESCIMO money
  MESA text(30)
  CAIXA_CONF text(20)
  COO_CONF text(20)
  CER_CONF text(20)
  PLACA text(10)
  RENAVAN text(20)
  MARCA text(50)
  MODELO text(50)
  ANO text(10)
  CONFERENCIA text(20)
  CONTRZ text(20)
  FLAG_CHAVE flag
  DAV_IMPRESSO flag
  CONTROLE text(50)
  index IX_CC_PEDIDO_ID (ID, TIPO_PEDIDO)
  index IX_CC_PEDIDO_CUPOM (COO, SERIAL)
  # Since version 5: the open orders of one day and kind.
  index IX_CC_PEDIDO_DATA (DATA_CADASTRO, TIPO_PEDIDO)

table CC_PEDIDO_ITEM
  ID int not null
  TIPO_PEDIDO text(1) not null
  ID_LOJA int
  ITEM int not null
  ID_PRODUTO int
  DESCRICAO text(200)
  QTD qty
  UN text(6)
  VALOR price
  DESCONTO money
  ACRESCIMO money
  DESCONTO_RAT money
  ACRESCIMO_RAT money
  TOTAL money
  CANCELADO flag
  COO int
  SERIAL text(60)
  ID_VENDEDOR int
  MESA_ORIGEM text(30)
  PEDIDO_ORIGEM int
  ITEM_ORIGEM int
  TIPO_PRODUTO int
  STB text(3)
  ALIQUOTA rate
  BARRAS text(50)
  ID_GRADE text(20)
  DESCRICAO_ADIC text(100)
  VL_CUSTO price
  ID_DEPOSITO int
  DATA_DEVOLUCAO datetime
  ID_USUARIO_DEV int
  QTD_DEVOLUCAO qty
  VALOR_DEVOLUCAO money
  ESTOQUE_I qty
  index IX_CC_PEDIDO_ITEM_ID (ID, TIPO_PEDIDO, ITEM)

table cc_pedido_fpg
  ID int not null
  TIPO_PEDIDO text(1) not null
  ITEM int
  DESCRICAO text(50)
  VALOR money
  index IX_CC_PEDIDO_FPG_ID (ID, TIPO_PEDIDO)

# Board of finished quick sales, one row per order number of the day.
table CF_COMANDAS
  ID identity
  DATA date
  NUMERO int
  DATA_ABERTURA datetime
  DATA_FECHAMENTO datetime
  index IX_CF_COMANDAS_DATA (DATA, NUMERO)

table DELIVERY
  FONE text(20) not null
  NOME text(100)
  ENDERECO text(200)
  CONDOMINIO text(100)
  key (FONE)

table DELIVERY_MOV
  ID identity
  COO int
  SERIAL text(60)
  ENTREGADOR text(100)
  DATA date
  VALOR money
  HORA datetime
)KV";

// ESQUEMA_VERSAO is declared again, with the same columns as in the store text, because the audit
// tables live in a database of their own and that database must record its own version. Keep both
// definitions alike, so that one version query fits either database. LOG and AUDITORIA take
// generated IDs and have no unique index, so repeated identical events are kept as separate rows.
// Their DATA columns differ: LOG.DATA is a date, while AUDITORIA.DATA is a datetime and can carry
// a time of day, so selecting one day there needs a range rather than equality.
const char* const kAuditSchemaText = R"KV(
table ESQUEMA_VERSAO
  BANCO text(20) not null
  VERSAO int not null
  DATA_APLICACAO datetime
  key (BANCO)

# Function releases, TEF administration, setting and price changes.
table LOG
  ID identity
  FUNCAO text(500)
  ID_FUNCAO int
  ID_USUARIO int
  NOMEUSUARIO text(50)
  DATA date
  HORA datetime
  index IX_LOG_DATA (DATA)

# OPERACAO: 'INCLUSÃO', 'ALTERAÇÃO' or 'EXCLUSÃO'.
table AUDITORIA
  ID identity
  TABELA text(100)
  CAMPO text(100)
  VALOR_ANTERIOR text(4000)
  VALOR_ALTERADO text(4000)
  DATA datetime
  HORA datetime
  USUARIO text(50)
  CHAVE text(200)
  OPERACAO text(20)
  index IX_AUDITORIA_DATA (DATA)
)KV";

} // namespace kv::storedb::detail
