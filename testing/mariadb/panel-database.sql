-- The panel database of the tests: the tables and columns the system reads, with a few rows,
-- and the account the tests connect with over loopback.
CREATE DATABASE IF NOT EXISTS trv CHARACTER SET utf8mb3;
USE trv;

DROP TABLE IF EXISTS sys_users, accounts, domains, hosting, clients, IP_Addresses, certificates, subdomains,
  web_users, dom_param, cl_param;

CREATE TABLE accounts (id INT PRIMARY KEY, password VARCHAR(255));
CREATE TABLE sys_users (id INT PRIMARY KEY, login VARCHAR(64) NOT NULL, home VARCHAR(255), shell VARCHAR(255),
  account_id INT);
CREATE TABLE clients (id INT PRIMARY KEY, login VARCHAR(64), email VARCHAR(255));
CREATE TABLE domains (id INT PRIMARY KEY, name VARCHAR(255) NOT NULL, cl_id INT, htype VARCHAR(16),
  displayName VARCHAR(255), status INT DEFAULT 0);
CREATE TABLE certificates (id INT PRIMARY KEY, name VARCHAR(255), pvt_key TEXT, cert TEXT, ca_cert TEXT);
CREATE TABLE IP_Addresses (id INT PRIMARY KEY, ip_address VARCHAR(64), ssl_certificate_id INT);
CREATE TABLE hosting (dom_id INT PRIMARY KEY, sys_user_id INT, ip_address_id INT, fp VARCHAR(8), fp_ssl VARCHAR(8),
  fp_enable VARCHAR(8), fp_adm VARCHAR(64), fp_pass VARCHAR(255), fp_no_index VARCHAR(8), coldfusion VARCHAR(8),
  ssi VARCHAR(8), ssi_html VARCHAR(8), php VARCHAR(8), php_handler_type VARCHAR(16), php_version VARCHAR(16),
  cgi VARCHAR(8), perl VARCHAR(8), asp VARCHAR(8), asp_dot_net VARCHAR(8), managed_runtime_version VARCHAR(16),
  python VARCHAR(8), miva VARCHAR(8), `ssl` VARCHAR(8), webstat VARCHAR(16), write_modify VARCHAR(8));
CREATE TABLE subdomains (id INT PRIMARY KEY, dom_id INT, sys_user_id INT, sys_user_type VARCHAR(16),
  name VARCHAR(255), displayName VARCHAR(255), coldfusion VARCHAR(8), ssi VARCHAR(8), ssi_html VARCHAR(8),
  php VARCHAR(8), php_handler_type VARCHAR(16), php_version VARCHAR(16), cgi VARCHAR(8), perl VARCHAR(8),
  python VARCHAR(8), asp VARCHAR(8), asp_dot_net VARCHAR(8), managed_runtime_version VARCHAR(16), miva VARCHAR(8),
  fp VARCHAR(8), fp_enable VARCHAR(8), fp_no_index VARCHAR(8), htype VARCHAR(16), www_root VARCHAR(255),
  write_modify VARCHAR(8), webstat VARCHAR(16));
CREATE TABLE web_users (id INT PRIMARY KEY, dom_id INT, sys_user_id INT);
CREATE TABLE dom_param (dom_id INT, param VARCHAR(64), val VARCHAR(255));
CREATE TABLE cl_param (cl_id INT, param VARCHAR(64), val VARCHAR(255));

INSERT INTO accounts VALUES (1, 'secret-one'), (2, 'secret-two'), (3, NULL);
INSERT INTO sys_users VALUES (1, 'alpha', 'C:\\Inetpub\\vhosts\\alpha.test', '', 1),
  (2, 'beta', 'C:\\Inetpub\\vhosts\\beta.test', '', 2), (3, 'alphasub', NULL, '', 3);
INSERT INTO clients VALUES (1, 'client1', 'client1@example.test');
INSERT INTO domains VALUES (1, 'alpha.test', 1, 'vrt_hst', 'alpha.test', 0),
  (2, 'beta.test', 1, 'vrt_hst', 'beta.test', 0);
INSERT INTO certificates VALUES (1, 'default', '', '', '');
INSERT INTO IP_Addresses VALUES (1, '10.0.0.1', 1);
INSERT INTO hosting (dom_id, sys_user_id, ip_address_id, fp, asp_dot_net, php) VALUES (1, 1, 1, 'false', 'true', 'true'),
  (2, 2, 1, 'false', 'false', 'false');
INSERT INTO subdomains (id, dom_id, sys_user_id, sys_user_type, name, displayName, asp_dot_net, htype, www_root)
  VALUES (1, 1, 3, 'native', 'sub', 'sub', 'false', 'vrt_hst', 'subdomains\\sub\\httpdocs');
INSERT INTO web_users VALUES (1, 1, 3);
INSERT INTO dom_param VALUES (1, 'iis_app_pool', 'true');
INSERT INTO cl_param VALUES (1, 'iis_app_pool', 'false');

CREATE DATABASE IF NOT EXISTS dwtest CHARACTER SET utf8mb3;
CREATE USER IF NOT EXISTS 'dwtest'@'127.0.0.1' IDENTIFIED BY 'dwtest-pass';
GRANT ALL PRIVILEGES ON trv.* TO 'dwtest'@'127.0.0.1';
GRANT ALL PRIVILEGES ON dwtest.* TO 'dwtest'@'127.0.0.1';
FLUSH PRIVILEGES;
