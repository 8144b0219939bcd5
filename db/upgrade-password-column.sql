-- Widens users.password so that it holds a password hash whole (about 100 characters). Safe to run
-- again; run it once on a database whose column is shorter before clients that hash passwords sign in.
ALTER TABLE users MODIFY password VARCHAR(255) NULL;
