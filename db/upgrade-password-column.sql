-- Widens users.password so that it holds a password hash whole (about 100 characters). Run it once on a
-- database whose column is shorter before clients that hash passwords sign in; db/upgrade runs it too.
--
-- It only ever widens: a CHAR or VARCHAR column (or BINARY, VARBINARY) narrower than 255 characters becomes
-- VARCHAR(255) (VARBINARY(255)) and keeps its character set, collation, NULL rule, default and comment. A
-- column as wide or wider, or a TEXT, is left as it is, so running it again changes nothing. The statement
-- is made from the column's own definition as information_schema gives it.
SET @rovanta_widen_password = (
    SELECT CONCAT('ALTER TABLE users MODIFY password ',
                  IF(DATA_TYPE IN ('binary', 'varbinary'), 'VARBINARY(255)', 'VARCHAR(255)'),
                  IFNULL(CONCAT(' CHARACTER SET ', CHARACTER_SET_NAME, ' COLLATE ', COLLATION_NAME), ''),
                  IF(IS_NULLABLE = 'YES', ' NULL', ' NOT NULL'),
                  -- Already written as SQL: NULL, a quoted text, or an expression.
                  IFNULL(CONCAT(' DEFAULT ', COLUMN_DEFAULT), ''),
                  IF(COLUMN_COMMENT = '', '', CONCAT(' COMMENT ', QUOTE(COLUMN_COMMENT))))
    FROM information_schema.COLUMNS
    WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'users' AND COLUMN_NAME = 'password'
        AND DATA_TYPE IN ('char', 'varchar', 'binary', 'varbinary') AND CHARACTER_MAXIMUM_LENGTH < 255);
PREPARE rovanta_widen_password FROM IFNULL(@rovanta_widen_password, 'DO 0');
EXECUTE rovanta_widen_password;
DEALLOCATE PREPARE rovanta_widen_password;
SET @rovanta_widen_password = NULL;
