<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:import href="imp-part.xsl"/><xsl:template match="nothing"><x/></xsl:template></xsl:stylesheet>
